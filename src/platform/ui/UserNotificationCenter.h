#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>

#include "platform/ui/UserNotification.h"
#include "platform/ui/UserNotificationCenterDelegate.h"

namespace platform {

// User notifications as freedesktop notifications on the session bus
// (org.freedesktop.Notifications): the title is the summary, the subtitle and
// the informative text the body, with a "default" action and an "open" action
// titled by the action button. Sending does not wait for the service; without
// one the first failure is logged once and nothing else happens. Needs Qt DBus
// only, so programs without views use it too. Deliver from any thread; the
// bus and the delegate are used on the main thread.
class UserNotificationCenter : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";

    static UserNotificationCenter& defaultUserNotificationCenter();

    UserNotificationCenter();
    ~UserNotificationCenter() override;

    // Not owned; null drops activations without a handler.
    void setDelegate(UserNotificationCenterDelegate* delegate);
    UserNotificationCenterDelegate* delegate() const { return delegate_; }

    // The desktop file that sent the notification, without ".desktop"; the
    // application's identifier by default, also for the action programs.
    void setDesktopEntry(QString entry) { desktopEntry_ = std::move(entry); }
    QString desktopEntry() const { return desktopEntry_; }

    // Any thread: shows the notification now. One that names an earlier
    // notification in `replacesIdentifier` takes its place on the screen,
    // after the earlier one has reached the service.
    void deliverNotification(UserNotification notification);

    // Main thread: handles events until every notification delivered so far
    // has been answered by the service (or found none), so that a program
    // may exit; false when `limit` passed first.
    bool waitUntilDelivered(std::chrono::milliseconds limit);

    // Replaces the sending (tests watch what is delivered); null restores
    // the bus.
    using Poster = std::function<void(const UserNotification& notification)>;
    static void setPoster(Poster poster);

    // Notifications sent and not closed yet, by the service's id.
    std::size_t pendingCount() const { return shown_.size(); }

private slots:
    void actionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);

private:
    void send(UserNotification notification);
    void sent(const UserNotification& notification, std::optional<uint> id);
    void finishOne();
    void warnOnce(const QString& reason);
    bool listen();

    UserNotificationCenterDelegate* delegate_ = nullptr;
    QString desktopEntry_;
    bool listening_ = false;
    bool warned_ = false;
    std::map<uint, UserNotification> shown_;
    // The service's ids of the notifications it answered, by identifier.
    std::map<QString, uint> ids_;
    // Sent and not answered yet, by identifier; and the notification that
    // waits to replace each of them.
    std::map<QString, bool> awaiting_;
    std::map<QString, UserNotification> waiting_;
    // Delivered and not yet answered, from any thread.
    std::atomic<int> unanswered_{0};
};

}  // namespace platform
