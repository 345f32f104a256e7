#pragma once

#include "platform/ui/ValueTransformer.h"

namespace vellumo {

// Shows a device's picture in the device list: a QImage (the device's image
// reference) becomes a QIcon of its own pixel size; an icon passes as it
// came; anything else gives nothing.
class zvCGImageRefToNSImageTransformer : public platform::ValueTransformer {
public:
    static constexpr const char* kName = "zvCGImageRefToNSImageTransformer";

    QVariant transformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return false; }
    QMetaType transformedValueClass() const override;
};

}  // namespace vellumo
