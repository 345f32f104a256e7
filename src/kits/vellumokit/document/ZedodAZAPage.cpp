/*
 * Turns one page's stored facts into geometry, links, pictures and selected text. Drawing and
 * selecting share one choice of renderer: the source's shared one, or a private one loaded from a
 * one-page PDF written on demand. Both lazy results sit behind once-flags, so concurrent const
 * calls build them a single time. Callers work in displayed points while boxes and annotations are
 * in page space, so the conversions stand between the two.
 */
#include "kits/vellumokit/document/ZedodAZAPage.h"

#include <atomic>
#include <qpdf/QPDF.hh>

#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/render/PDFPageRenderer.h"
#include "kits/vellumokit/document/PageCopySource.h"
#include "kits/vellumokit/render/PDFRenderHandle.h"
#include "kits/vellumokit/document/QpdfSupport.h"

namespace vellumokit {

ZedodAZAPage::ZedodAZAPage(Facts facts) : facts_(std::move(facts)) {}

QRectF ZedodAZAPage::shownBox() const {
    const QRectF shown = facts_.cropBox.intersected(facts_.mediaBox);
    // A crop box from -10 to 622 on a media box 612 wide shows 0 to 612. When the two do not
    // overlap, the crop box is used as it stands.
    return shown.isEmpty() ? facts_.cropBox : shown;
}

QSizeF ZedodAZAPage::displaySize() const {
    const QSizeF size = shownBox().size();
    return facts_.rotation % 180 == 0 ? size : size.transposed();
}

// The page turned clockwise by its rotation, with y counted downwards from
// the top left corner of what is shown.
QPointF ZedodAZAPage::displayedPoint(QPointF point) const {
    const QRectF box = shownBox();
    // QRectF calls the smaller y its top, but PDF counts y upwards, so box.top() is the lower edge
    // of the page.
    const double left = box.left(), bottom = box.top(), right = box.right(), top = box.bottom();
    switch (facts_.rotation) {
    // With the box at the origin, page point (72, 100) is shown at (100, 72). pagePoint() undoes
    // each case, so change both switches together.
    case 90: return QPointF(point.y() - bottom, point.x() - left);
    case 180: return QPointF(right - point.x(), point.y() - bottom);
    case 270: return QPointF(top - point.y(), right - point.x());
    default: return QPointF(point.x() - left, top - point.y());
    }
}

QPointF ZedodAZAPage::pagePoint(QPointF shown) const {
    const QRectF box = shownBox();
    const double left = box.left(), bottom = box.top(), right = box.right(), top = box.bottom();
    switch (facts_.rotation) {
    case 90: return QPointF(left + shown.y(), bottom + shown.x());
    case 180: return QPointF(right - shown.x(), bottom + shown.y());
    case 270: return QPointF(right - shown.y(), top - shown.x());
    default: return QPointF(left + shown.x(), top - shown.y());
    }
}

QRectF ZedodAZAPage::displayedRect(const QRectF& rect) const {
    // Flipping y or turning the page can swap the corners. In an unrotated box 100 high, y 10 to
    // 30 maps to 90 to 70, which normalized() puts in order again.
    return QRectF(displayedPoint(rect.topLeft()), displayedPoint(rect.bottomRight())).normalized();
}

std::uint64_t ZedodAZAPage::makeIdentity() {
    static std::atomic<std::uint64_t> next{1};
    // Counting starts at 1, so a fresh identity differs from the 0 that Facts holds by default.
    return next.fetch_add(1);
}

std::optional<QByteArray> ZedodAZAPage::pdfData() const {
    // Exceptions derived from std::exception are caught inside the call, so such a failure counts
    // as the one run: later calls return none without another try.
    std::call_once(pdfOnce_, [this] {
        const RenderSource& source = facts_.source;
        if (!source.pdf) return;
        try {
            // Always written anew, even for a one-page source: QtPdf can loop
            // forever on some damaged files as read, so renderers get only
            // bytes that qpdf wrote.
            if (source.copySource && source.copySource->bytes() == source.pdf) {
                pdfData_ = source.copySource->onePage(source.pageIndex, source.extraRotation);
                return;
            }
            auto from = qpdfsupport::openForCopy(source.pdf);
            QPDF into;
            into.emptyPDF();
            qpdfsupport::copyPage(into, *from, source.pageIndex, source.extraRotation);
            pdfData_ = qpdfsupport::write(into, false);
        } catch (const std::exception& e) {
            keshkit::KeshLog::sharedObject().warning(std::string("Cannot write page ") + facts_.id + ": " + e.what());
        }
    });
    return pdfData_;
}

}  // namespace vellumokit

namespace vellumokit {

std::shared_ptr<const PDFPageRenderer> ZedodAZAPage::renderer(int* index) const {
    const RenderSource& source = facts_.source;
    // The shared renderer does not apply extraRotation, so a page turned further needs its own
    // PDF, where it is page 0. Use the index only with the renderer returned beside it.
    if (source.renderer && source.extraRotation == 0) {
        *index = source.pageIndex;
        return source.renderer->renderer();
    }
    std::call_once(handleOnce_, [this] {
        // This is a copy, so moving from it leaves pdfData_ intact for other callers.
        if (auto data = pdfData()) {
            ownHandle_ = PDFRenderHandle::make(std::make_shared<const QByteArray>(std::move(*data)), true);
        }
    });
    *index = 0;
    return ownHandle_ ? ownHandle_->renderer() : nullptr;
}

std::vector<platform::PDFLink> ZedodAZAPage::links() const {
    std::vector<platform::PDFLink> links;
    for (const ZedodAZAAnnotation& annotation : facts_.annotations) {
        // A link with no address is kept for destinationPage 0 and dropped for -1.
        if (annotation.subtype != "Link" || (annotation.uri.empty() && annotation.destinationPage < 0)) continue;
        platform::PDFLink link;
        link.rect = displayedRect(annotation.rect);
        link.url = QString::fromStdString(annotation.uri);
        link.destinationPage = annotation.destinationPage;
        links.push_back(std::move(link));
    }
    return links;
}

std::optional<QImage> ZedodAZAPage::render(double scale, const QRectF& clip) const {
    int index = 0;
    auto renderer = this->renderer(&index);
    if (!renderer) {
        keshkit::KeshLog::sharedObject().warning("Cannot render page " + facts_.id + ": its PDF does not load");
        return std::nullopt;
    }
    return renderer->renderAtScale(index, scale, clip);
}

platform::PDFTextSelection ZedodAZAPage::selectText(QPointF start, QPointF end) const {
    int index = 0;
    auto renderer = this->renderer(&index);
    if (!renderer) return {};
    // The renderer selects in page space, so the end points are converted on the way in and the
    // outlines on the way out.
    platform::PDFTextSelection selection = renderer->selection(index, pagePoint(start), pagePoint(end));
    for (QPolygonF& polygon : selection.bounds) {
        for (QPointF& point : polygon) point = displayedPoint(point);
    }
    return selection;
}

}  // namespace vellumokit
