#pragma once

// For tests that serve a D-Bus service of their own (a fake file manager,
// notification service or portal) on the session bus. They run for real
// under dbus-run-session, where CTest sets VELLUMO_REQUIRE_SESSION_BUS; in a
// plain run without a bus, or on a bus where the real service answers, they
// are skipped instead of talking to the user's desktop.
//
//   REQUIRE_PRIVATE_SESSION_BUS("org.freedesktop.FileManager1");

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QString>
#include <QtGlobal>
#include <string>

namespace testsupport {

// Whether the session bus is there and nothing serves, or can be started
// for, the service; `reason` says why not.
inline bool privateSessionBusFor(const QString& service, std::string* reason) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        *reason = "no session bus";
        return false;
    }
    QDBusConnectionInterface* names = bus.interface();
    if (names->isServiceRegistered(service) || names->activatableServiceNames().value().contains(service)) {
        *reason = service.toStdString() + " is served on this bus";
        return false;
    }
    return true;
}

}  // namespace testsupport

#define REQUIRE_PRIVATE_SESSION_BUS(service)                                \
    do {                                                                    \
        std::string reason_;                                                \
        if (!testsupport::privateSessionBusFor((service), &reason_)) {      \
            if (qEnvironmentVariableIsSet("VELLUMO_REQUIRE_SESSION_BUS")) { \
                FAIL() << reason_;                                          \
            }                                                               \
            GTEST_SKIP() << reason_;                                        \
        }                                                                   \
    } while (false)
