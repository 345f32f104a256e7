/*
 * Keeps rendered images in a vector with a running byte total, and failed renders in a set, both
 * found by page identity and rounded scale. insert() may take the total over the budget; evict()
 * brings it down by ranks the caller supplies. exact() and nearest() return pointers into the
 * vector, so these must not be kept across a call that adds or removes entries.
 */
#include "platform/pdf/PDFRenderCache.h"

#include <algorithm>
#include <cmath>

namespace platform {

// Rounding to steps of 1/4096 lets scales match that differ only by floating-point error: 1.5 and
// 1.5001 both give 6144.
std::int64_t PDFRenderCache::scaleKey(double scale) { return std::llround(scale * 4096.0); }

void PDFRenderCache::insert(PDFRenderEntry entry) {
    // Counted from the image here, whatever the caller put in the field, because each removal
    // later subtracts this same number from the total.
    entry.bytes = static_cast<std::int64_t>(entry.image.sizeInBytes());
    const std::int64_t key = scaleKey(entry.scale);
    auto same = std::find_if(entries_.begin(), entries_.end(), [&](const PDFRenderEntry& e) {
        return e.identity == entry.identity && scaleKey(e.scale) == key;
    });
    if (same != entries_.end()) {
        bytes_ -= same->bytes;
        entries_.erase(same);
    }
    bytes_ += entry.bytes;
    entries_.push_back(std::move(entry));
}

const PDFRenderEntry* PDFRenderCache::exact(std::uint64_t identity, double scale) const {
    const std::int64_t key = scaleKey(scale);
    for (const PDFRenderEntry& entry : entries_) {
        if (entry.identity == identity && scaleKey(entry.scale) == key) return &entry;
    }
    return nullptr;
}

const PDFRenderEntry* PDFRenderCache::nearest(std::uint64_t identity, double scale) const {
    const std::int64_t key = scaleKey(scale);
    const PDFRenderEntry* best = nullptr;
    double bestDistance = 0;
    for (const PDFRenderEntry& entry : entries_) {
        if (entry.identity != identity || scaleKey(entry.scale) == key || entry.scale <= 0) continue;
        // The logarithm makes halving and doubling equally far: for scale 2, entries at 1 and 4
        // tie, where a plain difference would favour 1. In a tie the earlier entry stays.
        const double distance = std::abs(std::log(entry.scale / scale));
        if (best == nullptr || distance < bestDistance) {
            best = &entry;
            bestDistance = distance;
        }
    }
    return best;
}

bool PDFRenderCache::contains(std::uint64_t identity) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const PDFRenderEntry& e) { return e.identity == identity; });
}

void PDFRenderCache::markFailed(std::uint64_t identity, double scale) { failures_.emplace(identity, scaleKey(scale)); }

bool PDFRenderCache::failed(std::uint64_t identity, double scale) const {
    return failures_.count({identity, scaleKey(scale)}) > 0;
}

void PDFRenderCache::evict(std::int64_t budget, const std::function<double(const PDFRenderEntry&)>& rank) {
    if (bytes_ > budget) {
        std::vector<std::pair<double, std::size_t>> ranked;
        ranked.reserve(entries_.size());
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const double r = rank(entries_[i]);
            // Entries with a negative rank never become candidates, so the total can stay above
            // the budget.
            if (r >= 0) ranked.emplace_back(r, i);
        }
        std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<bool> drop(entries_.size(), false);
        for (const auto& [r, index] : ranked) {
            if (bytes_ <= budget) break;
            // Only marked here, since erasing would shift the indices still to come in the ranked
            // list. With a budget of 100 and entries of 60, 50 and 40 bytes ranked 3, -1 and 1,
            // dropping the first leaves 90 and the loop stops.
            drop[index] = true;
            bytes_ -= entries_[index].bytes;
        }
        std::size_t next = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (!drop[i]) entries_[next++] = std::move(entries_[i]);
        }
        entries_.resize(next);
    }
    // Taken after the dropping, so it records what was held at the end of an evict(), not the
    // passing peak after an insert().
    highWater_ = std::max(highWater_, bytes_);
}

void PDFRenderCache::retainOnly(const std::set<std::uint64_t>& identities) {
    std::erase_if(entries_, [&](const PDFRenderEntry& entry) {
        if (identities.count(entry.identity) > 0) return false;
        bytes_ -= entry.bytes;
        return true;
    });
    std::erase_if(failures_, [&](const auto& failure) { return identities.count(failure.first) == 0; });
}

// The high-water mark is kept.
void PDFRenderCache::clear() {
    entries_.clear();
    failures_.clear();
    bytes_ = 0;
}

}  // namespace platform
