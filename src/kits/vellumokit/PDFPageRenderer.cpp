/*
 * Opens PDF bytes from memory through QtPdf and turns pages into images or text. An object comes
 * from fromData; renderToFit then works out a resolution for render, which checks the pixel count
 * and passes on to renderAt for the drawing. The render mutex is not recursive, so code that holds
 * it must not call a method that takes it. The document reads from the buffer and the buffer from
 * the bytes, which sets the order of building and tearing down.
 */
#include "kits/vellumokit/PDFPageRenderer.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <cmath>
#include <string>

#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/ImageHelpers.h"

namespace vellumokit {

namespace {

std::string number(double value) {
    std::string text = std::to_string(value);
    // to_string writes six decimals, so the zeros cut are those after the point: 612.000000
    // becomes 612 and 0.500000 becomes 0.5.
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

std::mutex& PDFPageRenderer::renderMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<PDFPageRenderer> PDFPageRenderer::fromData(QByteArray pdf) {
    std::unique_ptr<PDFPageRenderer> renderer(new PDFPageRenderer);
    renderer->bytes_ = std::move(pdf);
    // Declared after renderer, so a failing return releases the lock before the destructor of
    // renderer takes the same mutex; the other way round it would deadlock.
    std::lock_guard lock(renderMutex());
    // The buffer keeps a pointer to bytes_, so bytes_ has to be filled before this and left alone
    // afterwards.
    renderer->buffer_ = std::make_unique<QBuffer>(&renderer->bytes_);
    renderer->buffer_->open(QIODevice::ReadOnly);
    renderer->document_ = std::make_unique<QPdfDocument>();
    // A buffer is random access with its size known, so QtPdf loads it at once.
    renderer->document_->load(renderer->buffer_.get());
    const auto status = renderer->document_->status();
    renderer->pageCount_ = status == QPdfDocument::Status::Ready ? renderer->document_->pageCount() : 0;
    if (status != QPdfDocument::Status::Ready || renderer->pageCount_ <= 0) {
        keshkit::KeshLog::sharedObject().warning(
            "Cannot render PDF data of " + std::to_string(renderer->bytes_.size()) + " bytes: error " +
            std::to_string(int(renderer->document_->error())) + ", " + std::to_string(renderer->pageCount_) +
            " pages");
        renderer->document_.reset();
        renderer->buffer_.reset();
        return nullptr;
    }
    return renderer;
}

PDFPageRenderer::~PDFPageRenderer() {
    std::lock_guard lock(renderMutex());
    // The document goes first because it still refers to the buffer.
    document_.reset();
    buffer_.reset();
}

int PDFPageRenderer::pageCount() const { return pageCount_; }

std::optional<QSizeF> PDFPageRenderer::pagePointSize(int index) const {
    if (index < 0 || index >= pageCount_) return std::nullopt;
    std::lock_guard lock(renderMutex());
    const QSizeF size = document_->pagePointSize(index);
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || size.width() <= 0 || size.height() <= 0) {
        return std::nullopt;
    }
    return size;
}

std::optional<QImage> PDFPageRenderer::render(int index, double dpi) const {
    const auto points = pagePointSize(index);
    if (!points || !std::isfinite(dpi) || dpi <= 0) {
        keshkit::KeshLog::sharedObject().warning("Cannot render page " + std::to_string(index) + " of " +
                                                 std::to_string(pageCount_) + " at " + number(dpi) + " dpi");
        return std::nullopt;
    }
    // A point is 1/72 inch, and a tiny page still gets one pixel. A page of 595 x 842 points at
    // 300 dpi becomes 2479 x 3508 pixels.
    const double width = std::max(1.0, std::round(points->width() * dpi / 72.0));
    const double height = std::max(1.0, std::round(points->height() * dpi / 72.0));
    // The product is formed in double, where a huge page cannot overflow. As both sides are at
    // least 1, passing this test also means that each fits the int conversion below.
    if (width * height > kMaxPixelCount) {
        keshkit::KeshLog::sharedObject().warning(
            "Refused to render page " + std::to_string(index) + " of " + number(points->width()) + " x " +
            number(points->height()) + " points at " + number(dpi) + " dpi: " + number(width) + " x " +
            number(height) + " pixels pass the limit of " + number(kMaxPixelCount));
        return std::nullopt;
    }
    return renderAt(index, QSize(int(width), int(height)), dpi);
}

std::optional<QImage> PDFPageRenderer::renderToFit(int index, QSize box) const {
    const auto points = pagePointSize(index);
    if (!points || box.width() <= 0 || box.height() <= 0) return std::nullopt;
    // The tighter side decides: 612 x 792 points in a box of 100 x 100 scale by 100/792, which
    // gives about 9.09 dpi and 77 x 100 pixels.
    const double scale = std::min(box.width() / points->width(), box.height() / points->height());
    return render(index, 72.0 * scale);
}

std::optional<QImage> PDFPageRenderer::renderAt(int index, QSize pixels, double dpi) const {
    QImage drawn;
    {
        // The lock covers the QtPdf call alone; the painting on white below can run in parallel
        // with other renders.
        std::lock_guard lock(renderMutex());
        drawn = document_->render(index, pixels);
    }
    if (drawn.isNull() || drawn.size() != pixels) {
        keshkit::KeshLog::sharedObject().warning("QtPdf failed to render page " + std::to_string(index) + " at " +
                                                 std::to_string(pixels.width()) + " x " +
                                                 std::to_string(pixels.height()) + " pixels");
        return std::nullopt;
    }
    // QtPdf leaves the paper transparent; pages are seen, and recognised, on white.
    QImage page(pixels, QImage::Format_RGB32);
    if (page.isNull()) return std::nullopt;
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        painter.drawImage(0, 0, drawn);
    }
    setDpi(page, dpi);
    return page;
}

QString PDFPageRenderer::text(int index) const {
    if (index < 0 || index >= pageCount_) return {};
    std::lock_guard lock(renderMutex());
    return document_->getAllText(index).text();
}

std::optional<QImage> PDFPageRenderer::renderPage(const QByteArray& pdf, int index, double dpi) {
    auto renderer = fromData(pdf);
    if (!renderer) return std::nullopt;
    return renderer->render(index, dpi);
}

}  // namespace vellumokit
