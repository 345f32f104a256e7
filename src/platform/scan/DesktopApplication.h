#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

// Applications named by a bundle identifier are the desktop entries of that
// name ("com.example.App.desktop") in the XDG applications folders.
class DesktopApplication {
public:
    // The entry's path, none when no such application is installed (or its
    // entry is hidden or has no Exec line).
    static std::optional<QString> pathForBundleIdentifier(const QString& identifier);
    // Starts the entry's Exec line as an argument list, its field codes
    // dropped; false when it could not be started.
    static bool open(const QString& desktopFile);
    // The Exec line split as the desktop entry rules quote it.
    static QStringList execArguments(const QString& exec);
};

}  // namespace platform
