#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <optional>

namespace vellumokit {

class ZedodAZAPage;
struct ZedodAZAPageMeta;

// The resolution pages are rendered at for text recognition.
inline constexpr double kOCRRenderDpi = 300.0;

// A one-page PDF of the page, its rotation applied, as qpdf writes it: what the
// page is rendered from. QtPdf never sees the bytes a document was read from,
// since it hangs on some damaged files that qpdf reads without trouble.
std::optional<QByteArray> renderablePDF(const ZedodAZAPage& page);

// The page drawn at the resolution (which the image carries), rotation
// applied, on white. None, with a log line, when it cannot be drawn or the
// render would pass the renderer's pixel limit.
std::optional<QImage> smartPageImage(const ZedodAZAPage& page, double dpi);

// The page drawn as large as fits into the box, keeping its proportions
// (thumbnails: 296 x 296 in the sidebar).
std::optional<QImage> smartPageThumbnail(const ZedodAZAPage& page, QSize box);

// The image to recognise for a page: an image page's own image, else its PDF
// page rendered at kOCRRenderDpi, or at the most the renderer takes for a
// page too large for that (with an info line naming page `pageNumber`, from
// 1). None, with a log line, when there is neither or it cannot be made.
std::optional<QImage> smartOCRImage(const ZedodAZAPageMeta& meta, int pageNumber = 0);

}  // namespace vellumokit
