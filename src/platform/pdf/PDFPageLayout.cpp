/*
 * Places pages in centred rows and finds the scale at which they fit a viewport. build() first
 * measures the rows to get the content width, then walks them again from the top to set each
 * rectangle, which pageRect() hands out. build() and fitScale() both measure rows in points
 * through rowExtent() and add the gaps in pixels, so a fitted scale matches the layout. The
 * rectangles hold for one scale and, in modes 0 and 2, one row: a change of either needs a new
 * build().
 */
#include "platform/pdf/PDFPageLayout.h"

#include <algorithm>
#include <limits>

namespace platform {
namespace {

struct RowExtent {
    double width = 0;  // points, the pages side by side
    double height = 0;
    int pages = 0;
};

// The end is cut to the page count: with five pages in mode 2, row 2 starts at page 4 and holds
// that page alone.
RowExtent rowExtent(const std::vector<QSizeF>& sizes, int mode, int row) {
    RowExtent extent;
    const int first = PDFPageLayout::firstPageOfRow(mode, row);
    const int last = std::min<int>(static_cast<int>(sizes.size()), first + (PDFPageLayout::isTwoUp(mode) ? 2 : 1));
    for (int page = first; page < last; ++page) {
        extent.width += sizes[page].width();
        extent.height = std::max(extent.height, sizes[page].height());
        ++extent.pages;
    }
    return extent;
}

}  // namespace

void PDFPageLayout::build(const std::vector<QSizeF>& pageSizes, int mode, int row, double scale,
                          double pixelsPerPoint) {
    const int count = static_cast<int>(pageSizes.size());
    // Pages outside the laid-out rows keep an empty rectangle, while pageCount() still covers the
    // whole document.
    rects_.assign(count, QRectF());
    gap_ = kGap * scale;
    const int rows = rowCount(mode, count);
    int firstRow = 0;
    int lastRow = rows;
    if (!isContinuous(mode)) {
        // The inner max keeps the upper bound from falling below 0 when there are no pages, which
        // clamp does not allow.
        firstRow = std::clamp(row, 0, std::max(0, rows - 1));
        lastRow = std::min(rows, firstRow + 1);
    }
    double widest = 0;
    for (int r = firstRow; r < lastRow; ++r) {
        const RowExtent extent = rowExtent(pageSizes, mode, r);
        // Two pages 600 points wide at scale 1.5 and 2 pixels per point take 2400 pixels plus a
        // gap of 12, so 2412; the outer gaps make the content 2436 wide.
        widest = std::max(widest, extent.width * pixelsPerPoint + gap_ * (extent.pages - 1));
    }
    const double contentWidth = widest + 2 * gap_;
    double y = gap_;
    for (int r = firstRow; r < lastRow; ++r) {
        const RowExtent extent = rowExtent(pageSizes, mode, r);
        const double rowWidth = extent.width * pixelsPerPoint + gap_ * (extent.pages - 1);
        const double rowHeight = extent.height * pixelsPerPoint;
        double x = (contentWidth - rowWidth) / 2;
        const int first = firstPageOfRow(mode, r);
        for (int page = first; page < first + extent.pages; ++page) {
            const QSizeF size = pageSizes[page] * pixelsPerPoint;
            // The lower page of a pair is centred against the higher: 600 beside 800 pixels starts
            // 100 further down.
            rects_[page] = QRectF(QPointF(x, y + (rowHeight - size.height()) / 2), size);
            x += size.width() + gap_;
        }
        y += rowHeight + gap_;
    }
    // y already includes the gap below the last row.
    contentSize_ = QSizeF(contentWidth, count == 0 ? 0 : y);
}

double PDFPageLayout::fitScale(const std::vector<QSizeF>& pageSizes, int mode, int row, QSizeF viewport,
                               double pixelsPerPointAtScale1) {
    const int count = static_cast<int>(pageSizes.size());
    if (count == 0 || viewport.isEmpty()) return 1.0;
    // Widths and heights are linear in the scale, gaps included, so the fit
    // is one division.
    auto widthAtScale1 = [&](const RowExtent& extent) {
        return extent.width * pixelsPerPointAtScale1 + kGap * (extent.pages - 1) + 2 * kGap;
    };
    if (isContinuous(mode)) {
        double widest = 0;
        for (int r = 0; r < rowCount(mode, count); ++r) widest = std::max(widest, widthAtScale1(rowExtent(pageSizes, mode, r)));
        return widest > 0 ? viewport.width() / widest : 1.0;
    }
    const RowExtent extent = rowExtent(pageSizes, mode, std::clamp(row, 0, rowCount(mode, count) - 1));
    const double width = widthAtScale1(extent);
    const double height = extent.height * pixelsPerPointAtScale1 + 2 * kGap;
    if (width <= 0 || height <= 0) return 1.0;
    // The tighter side decides. A page of 600 by 800 points at 1 pixel per point needs 616 by 816,
    // so a viewport of 1232 by 612 gives 2 and 0.75, and 0.75 is returned.
    return std::min(viewport.width() / width, viewport.height() / height);
}

QRectF PDFPageLayout::pageRect(int page) const {
    if (page < 0 || page >= pageCount()) return {};
    return rects_[page];
}

}  // namespace platform
