#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

class QBuffer;
class QPdfDocument;

namespace vellumokit {

// Renders and reads the text of pages of PDF bytes through QtPdf. The bytes
// are what qpdf wrote: a whole document after a commit, or just the pages to
// draw. PDFium is not thread-safe and QtPdf guards it with one process-wide
// lock, so every use of QtPdf here is serialised by renderMutex() as well: a
// render is one step at a time, never half of two.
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
    // The page drawn as large as fits into the box, keeping its proportions
    // (thumbnails).
    std::optional<QImage> renderToFit(int index, QSize box) const;
    // The page's text as QtPdf extracts it; empty for a bad index.
    QString text(int index) const;

    // One render of one page of the bytes.
    static std::optional<QImage> renderPage(const QByteArray& pdf, int index, double dpi);

    // Held around every call into QtPdf of this kit.
    static std::mutex& renderMutex();

private:
    PDFPageRenderer() = default;
    std::optional<QImage> renderAt(int index, QSize pixels, double dpi) const;

    QByteArray bytes_;
    std::unique_ptr<QBuffer> buffer_;
    std::unique_ptr<QPdfDocument> document_;
    int pageCount_ = 0;
};

}  // namespace vellumokit
