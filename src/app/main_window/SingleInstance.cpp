#include "app/main_window/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QThread>
#include <cerrno>
#include <cstring>

#include "app/main_window/InstanceClient.h"
#include "app/main_window/InstanceMessage.h"

namespace vellumo {
namespace {

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Held while this launch looks for an instance and, failing that, becomes it.
class StartLock {
public:
    explicit StartLock(const std::filesystem::path& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        QElapsedTimer clock;
        clock.start();
        // A launch holds it for a connect or a bind only; a holder that hangs
        // longer than this does not keep us from starting.
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) break;
            if (clock.elapsed() > InstanceMessage::kTimeoutMilliseconds) break;
            QThread::msleep(10);
        }
    }
    ~StartLock() { release(); }
    void release() {
        if (fd_ >= 0) ::close(fd_);  // closing drops the lock
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

}  // namespace

SingleInstance::Result SingleInstance::start(const std::optional<std::filesystem::path>& socketPath,
                                             const LaunchRequest& request) {
    Result result;
    if (!socketPath) {
        result.message = QStringLiteral("running without a single instance");
        return result;
    }
    StartLock lock(std::filesystem::path(socketPath->native() + ".lock"));

    int error = 0;
    const int socket = InstanceClient::connectTo(*socketPath, &error);
    if (socket >= 0) {
        // The instance answers by itself; the next launch need not wait.
        lock.release();
        QString reason;
        const std::optional<QByteArray> message = InstanceMessage::encode(request, &reason);
        if (!message) {
            ::close(socket);
            result.role = Role::failed;
            result.message = QStringLiteral("cannot hand over to the running Vellumo: %1").arg(reason);
            return result;
        }
        if (!InstanceClient::deliver(socket, *message, &reason)) {
            result.role = Role::failed;
            result.message = QStringLiteral("cannot hand over to the running Vellumo: %1").arg(reason);
            return result;
        }
        result.role = Role::handedOver;
        return result;
    }
    if (error != ENOENT && error != ECONNREFUSED) {
        result.message = QStringLiteral("cannot reach the instance socket %1 (%2); running without a single instance")
                             .arg(QString::fromStdString(*socketPath), systemError(error));
        return result;
    }
    if (error == ECONNREFUSED) {
        // Left by an instance that ended without removing it; only a socket
        // is removed, never another kind of file.
        struct stat info {};
        if (::lstat(socketPath->c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) ::unlink(socketPath->c_str());
    }
    auto server = std::make_unique<InstanceServer>();
    QString reason;
    if (!server->listen(*socketPath, &reason)) {
        result.message = reason + QStringLiteral("; running without a single instance");
        return result;
    }
    result.role = Role::instance;
    result.server = std::move(server);
    return result;
}

}  // namespace vellumo
