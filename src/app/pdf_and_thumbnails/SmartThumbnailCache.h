#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>

namespace vellumo {

// The thumbnail list's rendered images by row, each with the identity of the
// page it was rendered for. At most maxCount images and maxBytes of pixels;
// adding past either limit drops the least recently used first. Main thread
// only.
class SmartThumbnailCache {
public:
    struct Entry {
        QImage image;
        std::uint64_t identity = 0;
    };

    SmartThumbnailCache(std::size_t maxCount, std::int64_t maxBytes);

    // Marks the entry as just used.
    std::optional<Entry> find(int row);
    bool contains(int row) const { return entries_.count(row) != 0; }
    void insert(int row, Entry entry);
    void remove(int row);
    void clear();

    std::size_t count() const { return entries_.size(); }
    std::int64_t bytes() const { return bytes_; }
    std::size_t maxCount() const { return maxCount_; }
    std::int64_t maxBytes() const { return maxBytes_; }
    // The most bytes held at once so far.
    std::int64_t highWaterBytes() const { return highWaterBytes_; }

private:
    struct Slot {
        Entry entry;
        std::int64_t cost;
        std::list<int>::iterator use;
    };
    void evict();

    std::size_t maxCount_;
    std::int64_t maxBytes_;
    std::int64_t bytes_ = 0;
    std::int64_t highWaterBytes_ = 0;
    std::list<int> uses_;  // least recently used first
    std::unordered_map<int, Slot> entries_;
};

}  // namespace vellumo
