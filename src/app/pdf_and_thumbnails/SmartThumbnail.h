#pragma once

#include <QImage>
#include <QPointer>
#include <cstdint>
#include <string>

namespace vellumo {

class SmartThumbnailList;

// What one row of the thumbnail list shows: the rendered thumbnail (or the
// placeholder), the row's page index (-1 for the footer) and the list that
// made it. Also the page it was made for, by id and identity, so that a
// button on the row acts on that page even when the rows have moved on.
// Made and read on the main thread.
class SmartThumbnail {
public:
    // A null image is replaced by the placeholder.
    SmartThumbnail(QImage image, std::int64_t index, SmartThumbnailList* delegate, std::string pageId = {},
                   std::uint64_t pageIdentity = 0);

    const QImage& image() const { return image_; }
    std::int64_t index() const { return index_; }
    SmartThumbnailList* delegate() const;
    const std::string& pageId() const { return pageId_; }
    std::uint64_t pageIdentity() const { return pageIdentity_; }
    bool isPlaceholder() const { return placeholder_; }

    // The application's "ThumbnailPlaceholder" image (a required resource),
    // drawn to fit the thumbnail size.
    static const QImage& placeholder();

private:
    QImage image_;
    std::int64_t index_;
    QPointer<SmartThumbnailList> delegate_;
    std::string pageId_;
    std::uint64_t pageIdentity_;
    bool placeholder_ = false;
};

}  // namespace vellumo
