/*
 * Keeps factories in one vector, in registration order, with shared() giving the process-wide
 * instance. Registration looks the name up first, so a name occurs at most once and removal by
 * name drops at most one entry. No make function is called here.
 */
#include "platform/ui/WindowControllerFactories.h"

#include <algorithm>

namespace platform {

WindowControllerFactories& WindowControllerFactories::shared() {
    static WindowControllerFactories registry;
    return registry;
}

void WindowControllerFactories::registerFactory(QString name, QStringList identifiers, Make make) {
    Factory factory{std::move(name), std::move(identifiers), std::move(make)};
    auto same = std::find_if(factories_.begin(), factories_.end(),
                             [&](const Factory& existing) { return existing.name == factory.name; });
    // Assigning over the old entry keeps its position: after A, B and C, a new B still comes
    // second.
    if (same != factories_.end()) {
        *same = std::move(factory);
    } else {
        factories_.push_back(std::move(factory));
    }
}

void WindowControllerFactories::unregisterFactory(const QString& name) {
    std::erase_if(factories_, [&](const Factory& factory) { return factory.name == name; });
}

bool WindowControllerFactories::offers(const QString& identifier) const {
    return std::any_of(factories_.begin(), factories_.end(),
                       [&](const Factory& factory) { return factory.identifiers.contains(identifier); });
}

}  // namespace platform
