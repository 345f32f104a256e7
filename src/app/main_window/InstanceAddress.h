#pragma once

#include <QString>
#include <filesystem>
#include <optional>

namespace vellumo {

// Where the running instance listens: one socket per user and display,
// $XDG_RUNTIME_DIR/vellumo/instance-<display>.sock, in a folder of the user's
// that only the user may enter.
class InstanceAddress {
public:
    // The longest path a Unix socket address holds.
    static std::size_t maxSocketPathLength();

    // The display the program shows on ($WAYLAND_DISPLAY, else $DISPLAY, else
    // "default"), with every character but letters, digits, ".", "_" and "-"
    // made "_", so it can name a file.
    static QString displayName();

    // The socket's path under the runtime folder, the folder made 0700 and
    // checked; none, with the reason in `warning`, when there is no usable
    // folder or the path is too long for a socket.
    static std::optional<std::filesystem::path> socketPath(QString* warning);
    static std::optional<std::filesystem::path> socketPath(const std::filesystem::path& runtimeFolder,
                                                           const QString& display, QString* warning);
};

}  // namespace vellumo
