/*
 * Keeps one process-wide map from names to shared transformers, which the static methods fill,
 * search and list without a lock.
 */
#include "platform/ui/ValueTransformer.h"

#include <map>

namespace platform {
namespace {

std::map<QString, std::shared_ptr<ValueTransformer>>& registry() {
    // Built on the first call, so a registration made while other files' statics are still being
    // initialised finds a working map.
    static std::map<QString, std::shared_ptr<ValueTransformer>> transformers;
    return transformers;
}

}  // namespace

void ValueTransformer::setValueTransformer(std::shared_ptr<ValueTransformer> transformer, const QString& name) {
    if (transformer) {
        registry()[name] = std::move(transformer);
    } else {
        registry().erase(name);
    }
}

std::shared_ptr<ValueTransformer> ValueTransformer::valueTransformerForName(const QString& name) {
    const auto it = registry().find(name);
    return it == registry().end() ? nullptr : it->second;
}

QStringList ValueTransformer::valueTransformerNames() {
    QStringList names;
    for (const auto& [name, transformer] : registry()) names << name;
    return names;
}

}  // namespace platform
