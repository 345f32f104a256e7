/*
 * Hands one message to the running instance over a Unix socket and reports its verdict.
 * connectTo() gives the caller an open socket, and deliver() takes it over: it sends the bytes,
 * collects the answer line and closes the socket on every way out.
 */
#include "app/main_window/InstanceClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <cerrno>
#include <cstring>

#include "app/main_window/InstanceMessage.h"

namespace vellumo {

int InstanceClient::connectTo(const std::filesystem::path& socketPath, int* error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // ">=" leaves room for the terminating zero, which comes from the zeroed structure because
    // memcpy copies only the path's own bytes.
    if (socketPath.native().size() >= sizeof(address.sun_path)) {
        if (error != nullptr) *error = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.native().size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error != nullptr) *error = errno;
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // Read before close(), which may change errno.
        if (error != nullptr) *error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

bool InstanceClient::deliver(int socket, const QByteArray& message, QString* error) {
    auto fail = [&](const QString& reason) {
        if (error != nullptr) *error = reason;
        ::close(socket);
        return false;
    };
    QElapsedTimer clock;
    clock.start();
    // Sending and waiting share one limit: if sending took 3000 ms, 5000 ms remain for the answer.
    // The floor of 0 matters because poll() takes a negative timeout as no limit.
    auto remaining = [&] { return int(std::max<qint64>(0, InstanceMessage::kTimeoutMilliseconds - clock.elapsed())); };

    qsizetype sent = 0;
    while (sent < message.size()) {
        pollfd ready{socket, POLLOUT, 0};
        if (::poll(&ready, 1, remaining()) <= 0) return fail(QStringLiteral("the running instance does not answer"));
        // send() may take only part of the message, hence the offset. MSG_NOSIGNAL makes a closed
        // peer an EPIPE error instead of a SIGPIPE that could end the process.
        const ssize_t n = ::send(socket, message.constData() + sent, std::size_t(message.size() - sent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return fail(QStringLiteral("the running instance went away (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
        }
        sent += n;
    }

    QByteArray answer;
    while (!answer.contains('\n')) {
        pollfd ready{socket, POLLIN, 0};
        const int polled = ::poll(&ready, 1, remaining());
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return fail(QStringLiteral("the running instance does not answer"));
        char buffer[512];
        const ssize_t n = ::recv(socket, buffer, sizeof(buffer), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Zero means the peer closed its side before a newline arrived.
        if (n <= 0) return fail(QStringLiteral("the running instance closed the connection without an answer"));
        answer.append(buffer, n);
        if (answer.size() > 4096) return fail(QStringLiteral("the running instance gave no answer"));
    }
    ::close(socket);
    // Bytes after the first newline are ignored.
    return InstanceMessage::answerIsOk(answer.left(answer.indexOf('\n')), error);
}

}  // namespace vellumo
