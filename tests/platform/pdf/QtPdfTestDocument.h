/*
 * Serves PDF bytes through the platform's document and page interfaces, with hooks to make a page
 * fail and to count renders. load() has the bytes parsed twice, by QtPdf for sizes, pixels and
 * text and by qpdf for links, and builds the page list once. The document and its pages share one
 * state object, so a page that is still held keeps working after the document is gone. Rendering,
 * selecting and failPage() take the state's mutex, while identity, size and links are fixed at
 * construction and read without it.
 */
#pragma once

// A platform::PDFDocument over QtPdf for the view's tests: pages render and
// select text through QPdfDocument (one lock around it, as the real document
// serialises its renderer), links are read with qpdf. Identities are given by
// the test, so that two documents can share pages or tell a changed one apart.

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QPdfSelection>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <set>
#include <vector>

#include "platform/pdf/PDFDocument.h"

namespace pdfviewtest {

// The order of the members matters: they are destroyed in reverse, so the document goes before the
// buffer it reads from. QPdfDocument keeps using that device after load(), so the buffer has to
// live as long as the document.
struct QtPdfState {
    std::mutex mutex;
    QByteArray bytes;
    QBuffer buffer;
    QPdfDocument document;
    // Page indexes whose renders return nothing; read and changed under the mutex.
    std::set<int> failingPages;
    // Atomic because renderCount() reads it without the mutex, possibly while another thread
    // renders.
    std::atomic<int> renders{0};
};

class QtPdfTestPage : public platform::PDFPage {
public:
    QtPdfTestPage(std::shared_ptr<QtPdfState> state, int index, std::uint64_t identity, QSizeF size,
                  std::vector<platform::PDFLink> links)
        : state_(std::move(state)), index_(index), identity_(identity), size_(size), links_(std::move(links)) {}

    std::uint64_t identity() const override { return identity_; }
    QSizeF displaySize() const override { return size_; }
    std::vector<platform::PDFLink> links() const override { return links_; }

    // The scale is pixels per displayed point and the clip is in displayed points. No value comes
    // back for a page marked by failPage() or when QtPdf gives a null image. The count goes up
    // before either check, so failed renders are counted too.
    std::optional<QImage> render(double scale, const QRectF& clip) const override {
        std::lock_guard lock(state_->mutex);
        ++state_->renders;
        if (state_->failingPages.count(index_) > 0) return std::nullopt;
        // Pixel size of the whole page, needed for a clip as well: 300 x 400 points at scale 2
        // give 600 x 800.
        const QSize full(int(std::lround(size_.width() * scale)), int(std::lround(size_.height() * scale)));
        QImage rendered;
        // A clip without positive width and height asks for the whole page.
        if (clip.isEmpty()) {
            rendered = state_->document.render(index_, full);
        } else {
            // The clip in pixels of the scaled page: (10, 10, 100, 50) at scale 2 becomes (20, 20,
            // 200, 100).
            const QRect scaledClip(int(std::floor(clip.left() * scale)), int(std::floor(clip.top() * scale)),
                                   int(std::ceil(clip.width() * scale)), int(std::ceil(clip.height() * scale)));
            QPdfDocumentRenderOptions options;
            // The page is scaled as for a whole render and the clip is cut from that, so a clipped
            // image matches the same area of the whole one. The image asked for has the size of
            // the clip, which avoids a second scaling.
            options.setScaledSize(full);
            options.setScaledClipRect(scaledClip);
            rendered = state_->document.render(index_, scaledClip.size(), options);
        }
        if (rendered.isNull()) return std::nullopt;
        // QtPdf leaves unpainted paper transparent. Drawing over opaque white gives blank areas a
        // definite colour that tests can compare.
        QImage onWhite(rendered.size(), QImage::Format_RGB32);
        onWhite.fill(Qt::white);
        QPainter painter(&onWhite);
        painter.drawImage(0, 0, rendered);
        return onWhite;
    }

    platform::PDFTextSelection selectText(QPointF start, QPointF end) const override {
        // Selection uses the same QPdfDocument as rendering, so it waits for a render in progress.
        std::lock_guard lock(state_->mutex);
        const QPdfSelection selection = state_->document.getSelection(index_, start, end);
        platform::PDFTextSelection result;
        result.text = selection.text();
        for (const QPolygonF& polygon : selection.bounds()) result.bounds.push_back(polygon);
        return result;
    }

private:
    std::shared_ptr<QtPdfState> state_;
    int index_;
    std::uint64_t identity_;
    QSizeF size_;
    std::vector<platform::PDFLink> links_;
};

class QtPdfTestDocument : public platform::PDFDocument {
public:
    // Identities default to firstIdentity, firstIdentity + 1, ...
    static std::shared_ptr<QtPdfTestDocument> load(const QByteArray& bytes, std::vector<std::uint64_t> identities = {},
                                                   std::uint64_t firstIdentity = 1) {
        auto state = std::make_shared<QtPdfState>();
        state->bytes = bytes;
        // The data goes in before the buffer is opened, because QBuffer ignores setData() while
        // open; load() then needs a readable device.
        state->buffer.setData(state->bytes);
        state->buffer.open(QIODevice::ReadOnly);
        state->document.load(&state->buffer);
        // Plain new, because std::make_shared cannot reach the private constructor.
        auto document = std::shared_ptr<QtPdfTestDocument>(new QtPdfTestDocument);
        document->state_ = state;
        const int count = state->document.pageCount();
        const auto links = readLinks(bytes);
        for (int i = 0; i < count; ++i) {
            // Given identities cover the first pages and the rest count by page index, not by how
            // many are missing: with {7} and firstIdentity 1, the pages get 7, 2, 3.
            const std::uint64_t identity =
                i < static_cast<int>(identities.size()) ? identities[i] : firstIdentity + std::uint64_t(i);
            // pagePointSize() already takes the page's rotation into account, so a 300 x 400 page
            // turned by 90 reports 400 x 300. A page beyond the end of the link list gets no
            // links.
            document->pages_.push_back(std::make_shared<QtPdfTestPage>(
                state, i, identity, state->document.pagePointSize(i),
                i < static_cast<int>(links.size()) ? links[i] : std::vector<platform::PDFLink>{}));
        }
        return document;
    }

    int pageCount() const override { return static_cast<int>(pages_.size()); }
    std::shared_ptr<const platform::PDFPage> pdfPage(int index) const override {
        // An index outside the document gives a null pointer.
        if (index < 0 || index >= pageCount()) return nullptr;
        return pages_[index];
    }

    // Affects renders that take the lock after this call. A page once marked stays failing, also
    // for page objects handed out earlier.
    void failPage(int index) {
        std::lock_guard lock(state_->mutex);
        state_->failingPages.insert(index);
    }
    int renderCount() const { return state_->renders; }

private:
    QtPdfTestDocument() = default;

    // Links of unrotated pages, in points from the top left.
    static std::vector<std::vector<platform::PDFLink>> readLinks(const QByteArray& bytes) {
        QPDF pdf;
        // qpdf reads from this memory without copying it, so the bytes must outlive the local pdf
        // object.
        pdf.processMemoryFile("view-test", bytes.constData(), static_cast<std::size_t>(bytes.size()));
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        std::vector<std::vector<platform::PDFLink>> result(pages.size());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            QPDFPageObjectHelper page = pages[i];
            const auto box = page.getMediaBox().getArrayAsRectangle();
            for (QPDFAnnotationObjectHelper annotation : page.getAnnotations("/Link")) {
                const auto r = annotation.getRect();
                platform::PDFLink link;
                // PDF measures y upwards from the bottom, the view downwards from the top, so the
                // upper edge becomes the top. With a box from 0 to 400, edges at 300 and 340 give
                // a top of 60 and a bottom of 100. Subtracting the box's corner handles boxes that
                // do not start at zero.
                link.rect = QRectF(QPointF(r.llx - box.llx, box.ury - r.ury), QPointF(r.urx - box.llx, box.ury - r.lly));
                QPDFObjectHandle action = annotation.getObjectHandle().getKey("/A");
                // A link with neither of these two actions is still listed, with its address and
                // destination left at their defaults.
                if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/URI")) {
                    link.url = QString::fromStdString(action.getKey("/URI").getUTF8Value());
                } else if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo")) {
                    QPDFObjectHandle target = action.getKey("/D").getArrayItem(0);
                    for (std::size_t j = 0; j < pages.size(); ++j) {
                        // The destination array starts with a reference to a page object, so the
                        // index is found by comparing object and generation numbers. Without a
                        // match the default stays.
                        if (pages[j].getObjectHandle().getObjGen() == target.getObjGen()) link.destinationPage = int(j);
                    }
                }
                result[i].push_back(link);
            }
        }
        return result;
    }

    std::shared_ptr<QtPdfState> state_;
    std::vector<std::shared_ptr<const QtPdfTestPage>> pages_;
};

}  // namespace pdfviewtest
