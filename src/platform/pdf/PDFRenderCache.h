#pragma once

#include <QImage>
#include <QRectF>
#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace platform {

// One render of a page: a whole page or, for pages too large to keep whole,
// the part that was visible.
struct PDFRenderEntry {
    std::uint64_t identity = 0;
    double scale = 0;  // device pixels per point
    // The part drawn, in displayed page points (the whole page for a full render).
    QRectF clip;
    QImage image;
    std::int64_t bytes = 0;
};

// The PDF view's rendered pages by page identity and scale, within a memory
// budget the view enforces through evict(). Main thread only.
class PDFRenderCache {
public:
    // Scales compared as keys; renders differing below this are the same.
    static std::int64_t scaleKey(double scale);

    // Replaces the entry of the same identity and scale.
    void insert(PDFRenderEntry entry);
    const PDFRenderEntry* exact(std::uint64_t identity, double scale) const;
    // The entry of that identity with the scale closest to `scale` (by ratio),
    // other than `scale` itself.
    const PDFRenderEntry* nearest(std::uint64_t identity, double scale) const;
    bool contains(std::uint64_t identity) const;

    // A render that failed is not tried again at that scale.
    void markFailed(std::uint64_t identity, double scale);
    bool failed(std::uint64_t identity, double scale) const;

    // Drops entries, highest rank first, until the bytes fit the budget. A
    // negative rank keeps an entry whatever the budget.
    void evict(std::int64_t budget, const std::function<double(const PDFRenderEntry&)>& rank);
    // Drops every entry and failure of identities not in the set.
    void retainOnly(const std::set<std::uint64_t>& identities);
    void clear();

    std::int64_t bytes() const { return bytes_; }
    std::int64_t highWater() const { return highWater_; }
    std::size_t size() const { return entries_.size(); }

private:
    std::vector<PDFRenderEntry> entries_;
    std::set<std::pair<std::uint64_t, std::int64_t>> failures_;
    std::int64_t bytes_ = 0;
    std::int64_t highWater_ = 0;
};

}  // namespace platform
