/*
 * Recognises a drag of thumbnail rows by the class of its data object: qobject_cast gives null for
 * other data, and the weakly held source reads null once destroyed.
 */
#include "app/pdf_and_thumbnails/SmartThumbnailDragData.h"

namespace vellumo {

SmartThumbnailDragData::SmartThumbnailDragData(const QObject* source) : source_(source) {}

SmartThumbnailDragData::~SmartThumbnailDragData() = default;

const QObject* SmartThumbnailDragData::sourceOf(const QMimeData* data) {
    const auto* ours = qobject_cast<const SmartThumbnailDragData*>(data);
    return ours != nullptr ? ours->source() : nullptr;
}

}  // namespace vellumo
