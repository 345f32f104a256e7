#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

// Where window controllers are made by identifier, in place of compiled
// interface files: each area registers a factory for the scenes it offers
// ("PreferencesWindowController"). A factory may make something that is no
// window controller; the caller decides what it takes. Main thread only.
class WindowControllerFactories {
public:
    // Makes the controller of one of the factory's identifiers, or null.
    using Make = std::function<std::unique_ptr<QObject>(const QString& identifier)>;

    struct Factory {
        QString name;
        QStringList identifiers;
        Make make;
    };

    static WindowControllerFactories& shared();

    // Added after the ones registered before; a second factory of the same
    // name replaces the first in its place.
    void registerFactory(QString name, QStringList identifiers, Make make);
    void unregisterFactory(const QString& name);
    // In registration order.
    const std::vector<Factory>& factories() const { return factories_; }
    // Whether some factory names the identifier.
    bool offers(const QString& identifier) const;

private:
    std::vector<Factory> factories_;
};

}  // namespace platform
