#pragma once

#include <QString>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/main_window/InstanceServer.h"
#include "app/main_window/LaunchRequest.h"

namespace vellumo {

// Decides at start-up whether this process becomes the instance or hands its
// request to the one that runs. Under a lock file beside the socket, so of
// two launches at once one listens and the other hands over: connect; when
// that works, send; when nothing listens there (no socket, or a stale one of
// an instance that died), take the name over and listen.
class SingleInstance {
public:
    enum class Role {
        instance,    // listening: `server` is set
        handedOver,  // the running instance took the request: exit 0
        failed,      // the running instance did not take it: exit 1 with `message`
        alone,       // no hand-over possible: run without one after the warning in `message`
    };

    struct Result {
        Role role = Role::alone;
        std::unique_ptr<InstanceServer> server;
        QString message;
    };

    // With no path (no usable folder) the program runs alone.
    static Result start(const std::optional<std::filesystem::path>& socketPath, const LaunchRequest& request);
};

}  // namespace vellumo
