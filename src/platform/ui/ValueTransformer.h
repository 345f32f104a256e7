#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace platform {

// Turns one kind of value into another for a binding (a device's image
// into an icon a list can draw). Transformers are registered by name and
// looked up by the bindings that name them. Main thread only.
class ValueTransformer {
public:
    virtual ~ValueTransformer() = default;

    // The base hands the value on unchanged.
    virtual QVariant transformedValue(const QVariant& value) const { return value; }
    virtual bool allowsReverseTransformation() const { return false; }
    virtual QVariant reverseTransformedValue(const QVariant& value) const { return value; }
    // The type of the transformed values; unknown for any.
    virtual QMetaType transformedValueClass() const { return {}; }

    // Registering a name again replaces its transformer; null removes it.
    static void setValueTransformer(std::shared_ptr<ValueTransformer> transformer, const QString& name);
    static std::shared_ptr<ValueTransformer> valueTransformerForName(const QString& name);
    static QStringList valueTransformerNames();
};

}  // namespace platform
