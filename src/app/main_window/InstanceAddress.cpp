/*
 * Works out the file path at which launches by one user on one display find each other. The
 * shorter socketPath() takes the folder and display from the environment and passes them to the
 * longer one, which builds the path, checks its length and has the folder made.
 */
#include "app/main_window/InstanceAddress.h"

#include <sys/un.h>

#include <cstdlib>

#include "kits/keshkit/FileManager.h"

namespace vellumo {

// One byte is kept for the terminating zero: Linux has 108 bytes in sun_path, which leaves 107.
std::size_t InstanceAddress::maxSocketPathLength() { return sizeof(sockaddr_un::sun_path) - 1; }

QString InstanceAddress::displayName() {
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty()) display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty()) return QStringLiteral("default");
    for (QChar& c : display) {
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                             (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                             c == QLatin1Char('_') || c == QLatin1Char('-');
        // Replacing "/" keeps the name inside the folder. ":0" becomes "_0", while "wayland-0"
        // stays as it is.
        if (!allowed) c = QLatin1Char('_');
    }
    return display.left(64);
}

std::optional<std::filesystem::path> InstanceAddress::socketPath(QString* warning) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative value is refused like a missing one, since the address would then depend on the
    // current folder.
    if (runtime == nullptr || *runtime == '\0' || runtime[0] != '/') {
        if (warning != nullptr) *warning = QStringLiteral("XDG_RUNTIME_DIR is not set");
        return std::nullopt;
    }
    return socketPath(std::filesystem::path(runtime), displayName(), warning);
}

std::optional<std::filesystem::path> InstanceAddress::socketPath(const std::filesystem::path& runtimeFolder,
                                                                 const QString& display, QString* warning) {
    const std::filesystem::path folder = runtimeFolder / "vellumo";
    const std::filesystem::path path = folder / ("instance-" + display.toStdString() + ".sock");
    // Checked before the folder is made, so a path that is too long leaves nothing behind.
    if (path.native().size() > maxSocketPathLength()) {
        if (warning != nullptr) {
            *warning = QStringLiteral("the path of the instance socket is too long: %1").arg(QString::fromStdString(path));
        }
        return std::nullopt;
    }
    if (!keshkit::FileManager::makePrivateFolder(folder)) {
        if (warning != nullptr) {
            *warning = QStringLiteral("no private folder for the instance socket at %1").arg(QString::fromStdString(folder));
        }
        return std::nullopt;
    }
    return path;
}

}  // namespace vellumo
