/*
 * Loads PDF bytes into a QPdfDocument and takes page sizes, pixels, text and selections from it,
 * with one process-wide gate held around the QtPdf calls. fromData prepares and loads the bytes
 * and returns nothing unless there is a page, so later calls need only check their index. The
 * three render methods turn their arguments into a dpi and an optional clip for draw, which
 * refuses oversized results and lays the page on white. Document, buffer and bytes depend on each
 * other in that order, and are built and torn down accordingly.
 */
#include "kits/vellumokit/render/PDFPageRenderer.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QPdfSelection>
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/render/PDFPageWriter.h"
#include "kits/vellumokit/render/ImageHelpers.h"

namespace vellumokit {

namespace {

std::string number(double value) {
    std::string text = std::to_string(value);
    // to_string writes six decimals: 150.000000 is cut to "150." and then to "150". The point
    // stops the trimming, so zeros before it stay.
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

RenderGate& PDFPageRenderer::renderMutex() {
    // A local static is built on first use, once even when several threads arrive together.
    static RenderGate gate;
    return gate;
}

namespace {

// Read and written under the gate only.
PDFPageRenderer::RenderObserver& renderObserver() {
    static PDFPageRenderer::RenderObserver observer;
    return observer;
}

bool usableSize(QSizeF size) {
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() > 0 && size.height() > 0;
}

}  // namespace

void PDFPageRenderer::setRenderObserver(RenderObserver observer) {
    // Declared before the lock and so destroyed after it: whatever the old observer captured is
    // released outside the gate.
    RenderObserver previous;
    std::lock_guard lock(renderMutex());
    previous = std::exchange(renderObserver(), std::move(observer));
}

std::unique_ptr<PDFPageRenderer> PDFPageRenderer::fromData(QByteArray pdf) {
    std::unique_ptr<PDFPageRenderer> renderer(new PDFPageRenderer);
    // Done before the gate is taken, so preparing the bytes keeps no render waiting.
    renderer->bytes_ = PDFPageWriter::drawable(std::move(pdf));
    // Declared after `renderer`, so the failing return below lets go of the gate before the
    // destructor takes it again.
    std::lock_guard lock(renderMutex());
    // QBuffer keeps a pointer to bytes_ and copies nothing, so bytes_ must stay unchanged for as
    // long as the document reads from it.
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
    // The document reads through the buffer and has to go first. Closing it works on PDFium's
    // state, so it needs the gate as drawing does.
    document_.reset();
    buffer_.reset();
}

// Set once in fromData, which is why this and the index checks do without the gate.
int PDFPageRenderer::pageCount() const { return pageCount_; }

std::optional<QSizeF> PDFPageRenderer::pagePointSize(int index) const {
    if (index < 0 || index >= pageCount_) return std::nullopt;
    std::lock_guard lock(renderMutex());
    const QSizeF size = document_->pagePointSize(index);
    if (!usableSize(size)) return std::nullopt;
    return size;
}

std::optional<QImage> PDFPageRenderer::render(int index, double dpi) const { return draw(index, dpi, {}); }

std::optional<QImage> PDFPageRenderer::renderAtScale(int index, double scale, const QRectF& clip) const {
    // Scale 1 is one pixel per point, that is 72 dpi. The clip is in points too, and draw scales
    // it.
    return draw(index, 72.0 * scale, clip);
}

std::optional<QImage> PDFPageRenderer::renderToFit(int index, QSize box) const {
    const auto points = pagePointSize(index);
    if (!points || box.width() <= 0 || box.height() <= 0) return std::nullopt;
    // The smaller ratio keeps the whole page inside: 595 x 842 points in a 100 x 100 box give
    // 0.1188, so 71 x 100 pixels.
    const double scale = std::min(box.width() / points->width(), box.height() / points->height());
    return render(index, 72.0 * scale);
}

std::optional<QImage> PDFPageRenderer::draw(int index, double dpi, const QRectF& clip) const {
    // A clip without positive width and height means the whole page. One holding NaN does not
    // count as empty, so it reaches the finite checks and is refused.
    const bool clipped = !clip.isEmpty();
    const bool usable = index >= 0 && index < pageCount_ && std::isfinite(dpi) && dpi > 0 &&
                        (!clipped || (std::isfinite(clip.x()) && std::isfinite(clip.y()) &&
                                      std::isfinite(clip.width()) && std::isfinite(clip.height())));
    // Filled under the gate but logged after its release, so writing the log holds up no other
    // render.
    std::string refusal;
    QImage drawn;
    QSize pixels;
    if (usable) {
        // One hold of the gate for the size and the drawing, so a more urgent
        // render is never kept waiting between the two.
        std::lock_guard lock(renderMutex());
        const QSizeF points = document_->pagePointSize(index);
        const double scale = dpi / 72.0;
        // 595 points at 150 dpi are 1239.58, so 1240 pixels. Zero marks an unusable page size,
        // which the width test below turns into a refusal.
        const double width = usableSize(points) ? std::max(1.0, std::round(points.width() * dpi / 72.0)) : 0;
        const double height = usableSize(points) ? std::max(1.0, std::round(points.height() * dpi / 72.0)) : 0;
        QRectF region(0, 0, width, height);
        if (clipped) {
            // Position and size are rounded to whole pixels of the full page's render. At scale 2,
            // a clip at (10.3, 20) of 50 x 30 points starts at pixel (21, 40) and measures 100 x
            // 60.
            region = QRectF(std::round(clip.x() * scale), std::round(clip.y() * scale),
                            std::max(1.0, std::round(clip.width() * scale)),
                            std::max(1.0, std::round(clip.height() * scale)));
        }
        // Bounds what is cast to int below. The pixel limit looks at the region alone, so a small
        // clip of a hugely enlarged page passes it; the page's full size and the clip's position
        // need this bound of their own.
        constexpr double kIntLimit = double(1 << 30);
        if (width <= 0) {
            refusal = "Cannot render page " + std::to_string(index) + " of " + std::to_string(pageCount_) + " at " +
                      number(dpi) + " dpi";
        } else if (region.width() * region.height() > kMaxPixelCount || width > kIntLimit || height > kIntLimit ||
                   std::abs(region.x()) > kIntLimit || std::abs(region.y()) > kIntLimit) {
            refusal = "Refused to render page " + std::to_string(index) + " of " + number(points.width()) + " x " +
                      number(points.height()) + " points at " + number(dpi) + " dpi: " + number(region.width()) +
                      " x " + number(region.height()) + " pixels pass the limit of " + number(kMaxPixelCount);
        } else {
            pixels = QSize(int(region.width()), int(region.height()));
            // Runs with the gate held, so a slow observer delays the renders waiting for it.
            if (const auto& observer = renderObserver()) observer(index);
            if (!clipped) {
                drawn = document_->render(index, pixels);
            } else {
                // QtPdf maps the clip's left..right() and top..bottom() (QRect's
                // inclusive ends) onto the image, so the rectangle handed over is
                // one pixel larger than the image: the scale is then exactly that
                // of the whole page's render.
                QPdfDocumentRenderOptions options;
                options.setScaledSize(QSize(int(width), int(height)));
                options.setScaledClipRect(
                    QRect(int(region.x()), int(region.y()), pixels.width() + 1, pixels.height() + 1));
                drawn = document_->render(index, pixels, options);
            }
        }
    } else {
        refusal = "Cannot render page " + std::to_string(index) + " of " + std::to_string(pageCount_) + " at " +
                  number(dpi) + " dpi";
    }
    if (!refusal.empty()) {
        keshkit::KeshLog::sharedObject().warning(refusal);
        return std::nullopt;
    }
    // The gate is free again here; laying the page on white touches only images of this call.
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
        // The block ends the painter before the page is changed and returned, as a paint device
        // must outlive its painter.
        QPainter painter(&page);
        painter.drawImage(0, 0, drawn);
    }
    // For a whole page, pointSize then gives back the page's size, up to rounding.
    setDpi(page, dpi);
    return page;
}

QString PDFPageRenderer::text(int index) const {
    if (index < 0 || index >= pageCount_) return {};
    std::lock_guard lock(renderMutex());
    return document_->getAllText(index).text();
}

platform::PDFTextSelection PDFPageRenderer::selection(int index, QPointF start, QPointF end) const {
    platform::PDFTextSelection result;
    if (index < 0 || index >= pageCount_) return result;
    std::lock_guard lock(renderMutex());
    // QtPdf measures y downwards from the top of the page's displayed height,
    // and means by x and y the page's own space otherwise; flipping y with
    // that height turns its points and ours into each other.
    const double height = document_->pagePointSize(index).height();
    if (!std::isfinite(height)) return result;
    // Its own inverse: at height 842, y = 100 becomes 742, and 742 becomes 100 again. A height
    // that is not finite would spoil every point, hence the return above.
    auto flip = [height](QPointF point) { return QPointF(point.x(), height - point.y()); };
    QPdfSelection selection = document_->getSelection(index, flip(start), flip(end));
    if (selection.text().isEmpty()) {
        // QtPdf selects only between two points on glyphs. A point beside a
        // line (a drag past its end) moves onto the nearest end of that line,
        // as in a text editor; points far from any line still select nothing.
        const QPdfSelection all = document_->getAllText(index);
        auto ontoLine = [&all](QPointF point) {
            std::optional<QPointF> best;
            double bestDistance = 0;
            for (const QPolygonF& polygon : all.bounds()) {
                const QRectF line = polygon.boundingRect();
                // Only lines at the point's own height count; without one the point comes back as
                // it was.
                if (point.y() < line.top() || point.y() > line.bottom()) continue;
                // On a line from x = 72 to 300, a drag ending at 340 moves to 300, while a point
                // within the line stays put at distance 0. Where several lines share the height,
                // as in columns, the nearest wins.
                const QPointF moved(std::clamp(point.x(), line.left(), line.right()), point.y());
                const double distance = std::abs(moved.x() - point.x());
                if (!best || distance < bestDistance) {
                    best = moved;
                    bestDistance = distance;
                }
            }
            return best.value_or(point);
        };
        const QPointF from = ontoLine(flip(start)), to = ontoLine(flip(end));
        // Asks again only if a point moved, since the same two points would select nothing once
        // more.
        if (from != flip(start) || to != flip(end)) selection = document_->getSelection(index, from, to);
    }
    result.text = selection.text();
    for (const QPolygonF& polygon : selection.bounds()) {
        QPolygonF bounds;
        // Bounds return to the space the caller's points came in.
        for (const QPointF& point : polygon) bounds << flip(point);
        result.bounds.push_back(bounds);
    }
    return result;
}

std::optional<QImage> PDFPageRenderer::renderPage(const QByteArray& pdf, int index, double dpi) {
    // Loads the whole document for one page; to draw several, keep one renderer from fromData.
    auto renderer = fromData(pdf);
    if (!renderer) return std::nullopt;
    return renderer->render(index, dpi);
}

}  // namespace vellumokit
