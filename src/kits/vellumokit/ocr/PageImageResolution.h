#pragma once

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4  // qpdf 11: std::shared_ptr only
#endif

#include <qpdf/QPDFPageObjectHelper.hh>

#include <QSize>
#include <QSizeF>
#include <QTransform>
#include <optional>

namespace vellumokit {

// The resolution a page is rendered at for text recognition: that of what it
// shows. A scan holds its detail in its image, so the page is drawn at the
// image's own resolution (within kMinDpi to kMaxDpi); a page without images
// at kPlainPageDpi. Whatever the choice, the render stays within the
// renderer's pixel cap and the engine's largest side, lowered just enough
// when it would pass them, so no page that can be drawn at all is refused.
class PageImageResolution {
public:
    static constexpr double kMinDpi = 150;
    static constexpr double kMaxDpi = 600;
    static constexpr double kPlainPageDpi = 300;

    // One image as the page draws it: its pixels and the matrix that takes
    // the image's unit square into the page's user space (points).
    struct DrawnImage {
        QSize pixels;
        QTransform placement;

        // The drawn area in square points.
        double area() const;
        // Pixels per inch along the image's rows and along its columns; 0 for
        // a side drawn with no length.
        double horizontalDpi() const;
        double verticalDpi() const;
        // The finer of the two. An image scanned at 300 by 150 dpi (a fax,
        // or a scan squeezed in one direction) still has its 300-dpi detail
        // across each line of text; rendering at the coarser one would throw
        // that away, while the finer only repeats pixels along the other side.
        double dpi() const;
    };

    // The image the page's content draws over the largest area: image
    // XObjects and inline images, through form XObjects (their /Matrix
    // applied, cycles and deep nesting cut off). None for a page without
    // images or whose content cannot be parsed. Never throws.
    static std::optional<DrawnImage> largestImage(QPDFPageObjectHelper page);

    // The render resolution for the effective resolution of a page's largest
    // image; none (no image) gives kPlainPageDpi.
    static double renderDpi(std::optional<double> imageDpi);
    // renderDpi of the page's largest image.
    static double renderDpi(QPDFPageObjectHelper page);

    // The largest resolution not over `dpi` at which a page of `points`
    // renders within `maxPixels` and with no side over `maxSide` pixels: `dpi`
    // itself when it fits, else the highest whole dpi that does (at least 1).
    static double withinLimits(double dpi, QSizeF points, double maxPixels, double maxSide);
    // withinLimits for the renderer's cap and the engine's largest side; when
    // that lowers the resolution one info line says so for the page
    // (`pageNumber` counts from 1), else a debug line names the resolution.
    static double forRecognition(double dpi, QSizeF points, int pageNumber);
};

}  // namespace vellumokit
