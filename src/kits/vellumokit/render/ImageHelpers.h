#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <optional>

// Images are QImages that carry their resolution in their dots-per-metre, so
// the size of a page made from one is known in points.
namespace vellumokit {

// The resolution assumed for image data that stores none.
inline constexpr double kDefaultImageDpi = 72.0;

// Reads image data; the result's resolution is the one stored in the data
// (PNG pHYs, JPEG JFIF density, BMP header, or for other formats what Qt's
// reader found), else 72 dpi.
// None, with a log line, when the data is no image Qt can read.
std::optional<QImage> imageFromData(const QByteArray& data);

// The resolution stored in PNG, JPEG or BMP data, none when the data names none
// (or names one outside 1 to 20000 dpi, which no real image has).
std::optional<double> storedDpi(const QByteArray& data);

// The image's horizontal resolution in dots per inch.
double dpi(const QImage& image);
// Sets both resolutions.
void setDpi(QImage& image, double dotsPerInch);
// Width and height in points (1/72 inch) at the image's resolution.
QSizeF pointSize(const QImage& image);

// The image, keeping its pixels, with a resolution raised so that it fits on a
// page of the given size in millimetres; the page is turned to the image's
// orientation first, so a landscape photo fills a landscape page. An image
// that already fits is returned unchanged.
QImage imageToFit(const QImage& image, QSizeF pageSizeInMM);

// The page formats of the LimitPageSize setting: 1 is A4, 2 is US Letter in
// whole millimetres; any other value means no limit.
std::optional<QSizeF> limitPageSizeInMM(long long setting);

// Raises Qt's image reader allocation limit to what a page-sized scan of the
// squeezer's pixel cap needs (512 MB; Qt refuses more than 128 MB by default).
// Qt's limit is one unguarded value for the process: call this once at
// start-up, before any thread reads an image.
inline constexpr int kImageAllocationLimitMB = 512;
void setImageAllocationLimit();

// Shrinks a Format_Grayscale8 or Format_RGB888 image to width × height by
// averaging the source area under each target pixel, partly covered pixels
// by their share (a box filter with exact coverage). Our own loops rather
// than QImage::scaled, whose smooth scaling hands large images to Qt's
// thread pool behind the back of our threads. The same format; null for
// another format or a size larger than the source's.
QImage areaDownscaled(const QImage& source, int width, int height);

// PNG data of the image, its resolution stored (pHYs). Empty when encoding fails.
QByteArray smartDataForPNG(const QImage& image);

}  // namespace vellumokit
