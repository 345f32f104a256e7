/*
 * Bundles a thumbnail image with its row and page, and swaps in one shared placeholder when the
 * image is null.
 */
#include "app/pdf_and_thumbnails/SmartThumbnail.h"

#include <QPainter>
#include <QSvgRenderer>
#include <cstdlib>

#include "app/libs/logging_common/Log.h"
#include "app/pdf_and_thumbnails/SmartThumbnailList.h"

namespace vellumo {

SmartThumbnail::SmartThumbnail(QImage image, std::int64_t index, SmartThumbnailList* delegate, std::string pageId,
                               std::uint64_t pageIdentity)
    : image_(std::move(image)), index_(index), delegate_(delegate), pageId_(std::move(pageId)),
      pageIdentity_(pageIdentity) {
    if (image_.isNull()) {
        image_ = placeholder();
        placeholder_ = true;
    }
}

SmartThumbnailList* SmartThumbnail::delegate() const { return delegate_; }

const QImage& SmartThumbnail::placeholder() {
    // Drawn on the first call and kept for the rest of the run. QImage shares its pixels between
    // copies, so many waiting rows cost little.
    static const QImage image = [] {
        QSvgRenderer renderer(QStringLiteral(":/icons/ThumbnailPlaceholder.svg"));
        if (!renderer.isValid()) {
            // Built in with the application: its absence is a broken build.
            log().error("The ThumbnailPlaceholder image is missing");
            std::abort();
        }
        QSizeF size = renderer.defaultSize();
        // Keeps the drawing's proportions: one twice as high as wide gets the full side in height
        // and half of it in width.
        size.scale(SmartThumbnailList::kThumbnailSize, SmartThumbnailList::kThumbnailSize, Qt::KeepAspectRatio);
        QImage drawn(size.toSize(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage starts with undefined pixels, which would show through the drawing's
        // transparent parts.
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        renderer.render(&painter);
        return drawn;
    }();
    return image;
}

}  // namespace vellumo
