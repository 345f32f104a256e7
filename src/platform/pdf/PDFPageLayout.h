#pragma once

#include <QRectF>
#include <QSizeF>
#include <vector>

namespace platform {

// Where the pages of a PDF view lie in its content, in pixels: rows of one
// page (modes 0 and 1) or of a pair (2 and 3), each row centred, with a gap
// around every page. The one-at-a-time modes lay out just the shown row.
class PDFPageLayout {
public:
    // The gap between pages at scale 1, in pixels.
    static constexpr double kGap = 8.0;

    static bool isContinuous(int mode) { return mode == 1 || mode == 3; }
    static bool isTwoUp(int mode) { return mode == 2 || mode == 3; }
    static int rowOfPage(int mode, int page) { return isTwoUp(mode) ? page / 2 : page; }
    static int firstPageOfRow(int mode, int row) { return isTwoUp(mode) ? row * 2 : row; }
    static int rowCount(int mode, int pageCount) { return isTwoUp(mode) ? (pageCount + 1) / 2 : pageCount; }

    // `row` is the shown row of modes 0 and 2; `pixelsPerPoint` is the scale
    // times the screen's logical dpi / 72.
    void build(const std::vector<QSizeF>& pageSizes, int mode, int row, double scale, double pixelsPerPoint);

    // The scale at which the widest row fits `viewport`'s width (continuous
    // modes) or the shown row fits all of it (modes 0 and 2).
    static double fitScale(const std::vector<QSizeF>& pageSizes, int mode, int row, QSizeF viewport,
                           double pixelsPerPointAtScale1);

    QSizeF contentSize() const { return contentSize_; }
    // Empty for pages not laid out.
    QRectF pageRect(int page) const;
    int pageCount() const { return static_cast<int>(rects_.size()); }
    double gap() const { return gap_; }

private:
    std::vector<QRectF> rects_;
    QSizeF contentSize_;
    double gap_ = kGap;
};

}  // namespace platform
