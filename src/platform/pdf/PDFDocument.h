#pragma once

#include <QImage>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

// A link on a page, in the page's displayed space: points, origin at the top
// left of the page as shown (its rotation applied).
struct PDFLink {
    QRectF rect;
    // An address to open (http, mailto, file, ...), or empty.
    QString url;
    // A page of the same document to go to, or -1.
    int destinationPage = -1;
};

// Text picked between two points of a page, as QtPdf selects it.
struct PDFTextSelection {
    QString text;
    // The selected glyph runs, in displayed page points.
    std::vector<QPolygonF> bounds;
};

// One page as the PDF view sees it. Immutable; any thread may call it.
class PDFPage {
public:
    virtual ~PDFPage() = default;
    // Stays the same while the page's content and rotation are unchanged and
    // is never reused for another page.
    virtual std::uint64_t identity() const = 0;
    // Points, as shown (rotation applied).
    virtual QSizeF displaySize() const = 0;
    virtual std::vector<PDFLink> links() const = 0;
    // The page drawn on white with `scale` pixels per point. With a non-empty
    // clip (displayed points) only that part is drawn, into an image of the
    // clip's size times scale. None (with a log line) when it cannot be drawn.
    virtual std::optional<QImage> render(double scale, const QRectF& clip = {}) const = 0;
    // The text between two points (displayed page points).
    virtual PDFTextSelection selectText(QPointF start, QPointF end) const = 0;
};

// The pages shown by a PDF view. Immutable; any thread may call it.
class PDFDocument {
public:
    virtual ~PDFDocument() = default;
    virtual int pageCount() const = 0;
    // None outside 0 ..< pageCount().
    virtual std::shared_ptr<const PDFPage> pdfPage(int index) const = 0;
};

}  // namespace platform
