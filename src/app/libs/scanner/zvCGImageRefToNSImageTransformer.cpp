/*
 * Turns a stored image into an icon, judging by the exact type held in the variant.
 */
#include "app/libs/scanner/zvCGImageRefToNSImageTransformer.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace vellumo {

QVariant zvCGImageRefToNSImageTransformer::transformedValue(const QVariant& value) const {
    if (value.metaType() == QMetaType::fromType<QIcon>()) return value;
    if (value.metaType() == QMetaType::fromType<QImage>()) {
        const QImage image = value.value<QImage>();
        // A null image gives an empty variant, so a device without a picture does not get a blank
        // icon.
        if (image.isNull()) return {};
        return QIcon(QPixmap::fromImage(image));
    }
    return {};
}

QMetaType zvCGImageRefToNSImageTransformer::transformedValueClass() const { return QMetaType::fromType<QIcon>(); }

}  // namespace vellumo
