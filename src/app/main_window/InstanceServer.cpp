/*
 * Accepts hand-overs on a non-blocking Unix socket, driven by notifiers on the event loop.
 * acceptConnections() admits peers of the allowed user and files a Connection under its
 * descriptor; readFrom() gathers bytes up to a newline, decodes and answers; finish() takes the
 * connection out and closes it; dispatch() then calls the handler or queues the request. The
 * descriptor is the key that ties these steps together, so a callback for a connection already
 * finished finds nothing and returns.
 */
#include "app/main_window/InstanceServer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "app/libs/logging_common/Log.h"
#include "app/main_window/InstanceMessage.h"

namespace vellumo {

// Doesn't close `fd` itself: finish() or the server's destructor does.
struct InstanceServer::Connection {
    int fd = -1;
    QByteArray buffer;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> timeout;
};

InstanceServer::InstanceServer(QObject* parent) : QObject(parent), allowedUser_(::geteuid()) {}

InstanceServer::~InstanceServer() {
    for (auto& [fd, connection] : connections_) {
        // The notifier goes before its descriptor is closed, so it never watches a closed one.
        connection->notifier.reset();
        ::close(fd);
    }
    connections_.clear();
    closeListener();
}

bool InstanceServer::listen(const std::filesystem::path& socketPath, QString* error) {
    auto fail = [&](const char* what) {
        if (error != nullptr) {
            *error = QStringLiteral("%1 %2: %3")
                         .arg(QLatin1String(what), QString::fromStdString(socketPath), QString::fromLocal8Bit(std::strerror(errno)));
        }
        return false;
    };
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.native().size() >= sizeof(address.sun_path)) {
        // Set by hand because fail() takes its text from errno.
        errno = ENAMETOOLONG;
        return fail("cannot listen at");
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.native().size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail("cannot make a socket for");
    // The folder is private already; the socket itself is the user's only too.
    const mode_t previous = ::umask(0177);
    // bind() creates the socket file, and the mask 0177 gives it mode 0600. The mask belongs to
    // the whole process, so it is put back at once.
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    ::umask(previous);
    if (bound != 0 || ::listen(fd, 16) != 0) {
        // close() may change errno, which fail() still has to read.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return fail("cannot listen at");
    }
    struct stat info {};
    // Remembered so that closeListener() can tell this socket file from a later one at the same
    // path.
    if (::stat(socketPath.c_str(), &info) == 0) inode_ = info.st_ino;
    listener_ = fd;
    path_ = socketPath;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { acceptConnections(); });
    return true;
}

void InstanceServer::closeListener() {
    if (listener_ < 0) return;
    delete notifier_;
    notifier_ = nullptr;
    ::close(listener_);
    listener_ = -1;
    // Only our own socket goes: another instance may have taken the name.
    struct stat info {};
    // lstat() looks at the name itself, not at what a symbolic link there points to.
    if (::lstat(path_.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_ino == inode_) ::unlink(path_.c_str());
}

void InstanceServer::setHandler(Handler handler) {
    handler_ = std::move(handler);
    if (!handler_) return;
    // The queue is emptied before the calls, so a handler that sets a handler again doesn't get
    // the same requests twice. An empty handler returns above and leaves the queue as it is.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (const LaunchRequest& request : waiting) handler_(request);
}

void InstanceServer::acceptConnections() {
    for (;;) {
        // One activation may stand for several waiting peers, so the loop accepts until there are
        // none left.
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;  // EAGAIN: none left
        ucred peer{};
        socklen_t size = sizeof(peer);
        // The kernel supplies these credentials, so the check doesn't depend on anything the peer
        // sends.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != allowedUser_) {
            log().warning("Refused a hand-over from another user (uid " + std::to_string(peer.uid) + ", pid " +
                          std::to_string(peer.pid) + ")");
            ::close(fd);
            emit connectionFinished(false);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        // Captures the number instead of a pointer to the Connection, which finish() may already
        // have removed.
        connect(connection->notifier.get(), &QSocketNotifier::activated, this, [this, fd] { readFrom(fd); });
        connection->timeout = std::make_unique<QTimer>();
        connection->timeout->setSingleShot(true);
        connect(connection->timeout.get(), &QTimer::timeout, this, [this, fd] {
            log().warning("Dropped a hand-over that did not arrive in time");
            finish(fd, false);
        });
        // Runs from the accept and isn't restarted by incoming data, so a slow sender can't
        // stretch the limit.
        connection->timeout->start(InstanceMessage::kTimeoutMilliseconds);
        connections_[fd] = std::move(connection);
    }
}

void InstanceServer::readFrom(int fd) {
    auto found = connections_.find(fd);
    if (found == connections_.end()) return;
    Connection& connection = *found->second;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            log().warning("Dropped a hand-over that ended before its message (" +
                          std::to_string(connection.buffer.size()) + " bytes)");
            finish(fd, false);
            return;
        }
        connection.buffer.append(buffer, n);
        const qsizetype end = connection.buffer.indexOf('\n');
        // The longest line encode() makes is 262144 bytes with its newline, so that many bytes
        // without one can't be a valid message.
        if (end < 0 && connection.buffer.size() >= InstanceMessage::kMaxBytes) {
            log().warning("Dropped a hand-over message longer than " + std::to_string(InstanceMessage::kMaxBytes) +
                          " bytes");
            const QByteArray answer = InstanceMessage::answer(false, QStringLiteral("message too long"));
            (void)::send(fd, answer.constData(), std::size_t(answer.size()), MSG_NOSIGNAL);
            finish(fd, false);
            return;
        }
        if (end < 0) continue;
        QString error;
        // Only the first line counts; anything after it is dropped with the connection.
        const std::optional<LaunchRequest> request = InstanceMessage::decode(connection.buffer.left(end), &error);
        const QByteArray answer = InstanceMessage::answer(request.has_value(), error);
        (void)::send(fd, answer.constData(), std::size_t(answer.size()), MSG_NOSIGNAL);
        if (!request) log().warning("Dropped a malformed hand-over message: " + error.toStdString());
        // finish() destroys `connection`, but `request` is a separate object and stays valid.
        // Dispatching last means the sender has its answer and the socket is closed before a
        // handler that may take long runs.
        finish(fd, request.has_value());
        if (request) dispatch(*request);
        return;
    }
}

void InstanceServer::finish(int fd, bool accepted) {
    auto found = connections_.find(fd);
    if (found == connections_.end()) return;
    std::unique_ptr<Connection> connection = std::move(found->second);
    // Erased before the descriptor is closed, because the system may give the same number to the
    // next connection.
    connections_.erase(found);
    connection->notifier->setEnabled(false);
    ::close(fd);
    // Deleted later: this may run inside the notifier's or timer's own signal.
    connection->notifier.release()->deleteLater();
    // The timer loses its owner here but can still fire until it is deleted; finish() then finds
    // no entry for the number unless a new connection has it.
    connection->timeout.release()->deleteLater();
    emit connectionFinished(accepted);
}

void InstanceServer::dispatch(const LaunchRequest& request) {
    if (handler_) {
        handler_(request);
    } else {
        // Kept in order of arrival until setHandler() hands them on.
        waiting_.push_back(request);
    }
}

}  // namespace vellumo
