#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/main_window/LaunchRequest.h"

class QSocketNotifier;
class QTimer;

namespace vellumo {

// The running instance's side of the hand-over: a Unix socket that takes one
// message per connection from a process of the same user, answers it and
// hands the request on. A peer of another user, a message that is too long,
// malformed or not complete in time gets one warning line and is dropped;
// the server goes on. Main thread only.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const LaunchRequest& request)>;

    explicit InstanceServer(QObject* parent = nullptr);
    ~InstanceServer() override;

    // Binds and listens at the path; a socket file there must have been
    // removed before. False, with the reason, when that fails.
    bool listen(const std::filesystem::path& socketPath, QString* error);
    bool isListening() const { return listener_ >= 0; }
    const std::filesystem::path& socketPath() const { return path_; }

    // Requests that arrive before there is a handler wait for it; each is
    // handed on after its answer went out.
    void setHandler(Handler handler);

    // The user whose processes may hand over; the program's own by default.
    void setAllowedUserForTesting(unsigned int uid) { allowedUser_ = uid; }

signals:
    // After each connection has been dealt with (tests wait for it).
    void connectionFinished(bool accepted);

private:
    struct Connection;
    void acceptConnections();
    void readFrom(int fd);
    void finish(int fd, bool accepted);
    void dispatch(const LaunchRequest& request);
    void closeListener();

    int listener_ = -1;
    std::filesystem::path path_;
    unsigned long long inode_ = 0;
    unsigned int allowedUser_;
    QSocketNotifier* notifier_ = nullptr;
    std::map<int, std::unique_ptr<Connection>> connections_;
    Handler handler_;
    std::vector<LaunchRequest> waiting_;
};

}  // namespace vellumo
