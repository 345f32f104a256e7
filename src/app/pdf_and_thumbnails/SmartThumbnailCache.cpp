/*
 * A hash map holds each row's image, and a list of row numbers holds the order of use. A slot
 * keeps its own position in that list, so lookup, reuse and removal need no search. The map, the
 * list and the byte total must change together, or evict would count wrongly.
 */
#include "app/pdf_and_thumbnails/SmartThumbnailCache.h"

#include <algorithm>

namespace vellumo {

SmartThumbnailCache::SmartThumbnailCache(std::size_t maxCount, std::int64_t maxBytes)
    : maxCount_(maxCount), maxBytes_(maxBytes) {}

std::optional<SmartThumbnailCache::Entry> SmartThumbnailCache::find(int row) {
    auto found = entries_.find(row);
    if (found == entries_.end()) return std::nullopt;
    // Moving the list node leaves the slot's stored iterator valid.
    uses_.splice(uses_.end(), uses_, found->second.use);
    return found->second.entry;
}

void SmartThumbnailCache::insert(int row, Entry entry) {
    remove(row);
    // A null image has 0 bytes but is charged 1.
    const std::int64_t cost = std::max<std::int64_t>(1, entry.image.sizeInBytes());
    // An image larger than the whole budget is not kept at all.
    if (cost > maxBytes_ || maxCount_ == 0) return;
    uses_.push_back(row);
    entries_.emplace(row, Slot{std::move(entry), cost, std::prev(uses_.end())});
    bytes_ += cost;
    evict();
    highWaterBytes_ = std::max(highWaterBytes_, bytes_);
}

void SmartThumbnailCache::remove(int row) {
    auto found = entries_.find(row);
    if (found == entries_.end()) return;
    bytes_ -= found->second.cost;
    uses_.erase(found->second.use);
    entries_.erase(found);
}

void SmartThumbnailCache::clear() {
    entries_.clear();
    uses_.clear();
    bytes_ = 0;
}

void SmartThumbnailCache::evict() {
    while (!uses_.empty() && (entries_.size() > maxCount_ || bytes_ > maxBytes_)) remove(uses_.front());
}

}  // namespace vellumo
