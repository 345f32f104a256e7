#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kits/vellumokit/render/RenderGate.h"
#include "platform/pdf/PDFDocument.h"

class QBuffer;
class QPdfDocument;

namespace vellumokit {

// Renders and reads the text of pages of PDF bytes through QtPdf. The bytes
// are what qpdf wrote: a whole document after a commit, or just the pages to
// draw. PDFium is not thread-safe and QtPdf guards it with one process-wide
// lock, so every use of QtPdf here is serialised by renderMutex() as well: a
// render is one step at a time, never half of two. That gate lets the most
// urgent thread in first (the PDF view, then thumbnails, then recognition;
// see platform::RenderPriorityScope), so a page someone waits for is drawn
// next even while many background renders queue.
class PDFPageRenderer {
public:
    // The largest render, in pixels: 2^26, 256 MiB as 32-bit pixels. A page
    // whose render would be larger fails with a log line instead of taking the
    // process's memory (a hostile page size, or a poster at 300 dpi).
    static constexpr double kMaxPixelCount = double(1 << 26);

    // None, with a log line, when QtPdf cannot read the bytes or they hold no page.
    static std::unique_ptr<PDFPageRenderer> fromData(QByteArray pdf);
    ~PDFPageRenderer();
    PDFPageRenderer(const PDFPageRenderer&) = delete;
    PDFPageRenderer& operator=(const PDFPageRenderer&) = delete;

    int pageCount() const;
    // The page's size in points as displayed (its /Rotate applied); none for a bad index.
    std::optional<QSizeF> pagePointSize(int index) const;

    // The page drawn on white at the resolution, which the image carries. None,
    // with a log line, for a bad index, a render over kMaxPixelCount or a
    // failure of QtPdf.
    std::optional<QImage> render(int index, double dpi) const;
    // The page drawn on white at `scale` pixels per point. With a non-empty
    // clip (displayed points: origin top left of the page as shown) only that
    // part, into an image of clip.size() * scale pixels, with the same pixels
    // as that region of the whole render. kMaxPixelCount applies to the image
    // made, so a small part of a huge page can be drawn. None, with a log
    // line, as for render().
    std::optional<QImage> renderAtScale(int index, double scale, const QRectF& clip = {}) const;
    // The page drawn as large as fits into the box, keeping its proportions
    // (thumbnails).
    std::optional<QImage> renderToFit(int index, QSize box) const;
    // The page's text as QtPdf extracts it; empty for a bad index.
    QString text(int index) const;
    // The text between two points of the page's own space (PDF user space:
    // points, y upwards, the page unrotated), as QtPdf selects it; the bounds
    // in the same space. Empty for a bad index.
    platform::PDFTextSelection selection(int index, QPointF start, QPointF end) const;

    // One render of one page of the bytes.
    static std::optional<QImage> renderPage(const QByteArray& pdf, int index, double dpi);

    // Held around every call into QtPdf of this kit.
    static RenderGate& renderMutex();

    // Called under the gate just before QtPdf draws a page, on the rendering
    // thread (tests and benchmarks record the order of renders with it). It
    // runs under the gate, so it must not render.
    using RenderObserver = std::function<void(int index)>;
    static void setRenderObserver(RenderObserver observer);

private:
    PDFPageRenderer() = default;
    std::optional<QImage> draw(int index, double dpi, const QRectF& clip) const;

    QByteArray bytes_;
    std::unique_ptr<QBuffer> buffer_;
    std::unique_ptr<QPdfDocument> document_;
    int pageCount_ = 0;
};

}  // namespace vellumokit
