#pragma once

#include <QByteArray>
#include <QString>
#include <filesystem>

namespace vellumo {

// The sending side of the hand-over: blocking calls, made before the
// application's event loop runs.
class InstanceClient {
public:
    // A connected socket, or -1 with the connect's errno in `error`
    // (ENOENT: no socket; ECONNREFUSED: a stale one).
    static int connectTo(const std::filesystem::path& socketPath, int* error);
    // Sends the message on the connected socket, waits for the answer line
    // and closes the socket. False, with the reason, when the instance
    // refused, never answered within the time limit or went away.
    static bool deliver(int socket, const QByteArray& message, QString* error);
};

}  // namespace vellumo
