/*
 * Sends notifications to the desktop's service over the session bus and routes the user's answers
 * back. A delivery goes to the poster if one is set, otherwise on the main thread to send(), whose
 * asynchronous reply reaches sent() with the service's number. Until then awaiting_ marks the
 * identifier and waiting_ holds a replacement for it; afterwards ids_ leads from identifier to
 * number and shown_ from number to notification. unanswered_ rises with a delivery not taken by a
 * poster and falls in finishOne(), which is what waitUntilDelivered() watches.
 */
#include "platform/ui/UserNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <mutex>

#include "platform/core/BundleInfo.h"
#include "platform/core/MainQueue.h"
#include "platform/core/PlatformLog.h"

namespace platform {
namespace {

// The mutex and the poster are built on first use, so a call made during static initialization
// finds them ready.
std::mutex& posterMutex() {
    static std::mutex mutex;
    return mutex;
}
UserNotificationCenter::Poster& storedPoster() {
    static UserNotificationCenter::Poster poster;
    return poster;
}

// The application's identifier: the action programs ("….SqueezeAction")
// belong to the application's desktop entry.
QString applicationEntry() {
    // Keeps the first three parts: "org.example.app.SqueezeAction" gives "org.example.app", and an
    // identifier of three parts or fewer stays whole.
    const QStringList parts = QString::fromStdString(mainBundleInfo().identifier).split(QLatin1Char('.'));
    return parts.mid(0, 3).join(QLatin1Char('.'));
}

QString bodyOf(const UserNotification& notification) {
    QStringList lines;
    // Empty parts are left out so that the body gets no blank line.
    if (!notification.subtitle.isEmpty()) lines << notification.subtitle;
    if (!notification.informativeText.isEmpty()) lines << notification.informativeText;
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

UserNotificationCenter& UserNotificationCenter::defaultUserNotificationCenter() {
    // Lives for the run; made on the main thread's side of the first delivery.
    static auto* center = [] {
        auto* made = new UserNotificationCenter;
        // An object belongs to the thread that created it, possibly a worker here. Its bus signals
        // and replies are handled in the owning thread, so it moves to the application's.
        if (QCoreApplication::instance() != nullptr) made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return *center;
}

UserNotificationCenter::UserNotificationCenter() : desktopEntry_(applicationEntry()) {}

UserNotificationCenter::~UserNotificationCenter() {
    if (listening_) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                       SLOT(actionInvoked(uint, QString)));
        bus.disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                       SLOT(notificationClosed(uint, uint)));
    }
}

void UserNotificationCenter::setDelegate(UserNotificationCenterDelegate* delegate) { delegate_ = delegate; }

void UserNotificationCenter::setPoster(Poster poster) {
    std::lock_guard lock(posterMutex());
    storedPoster() = std::move(poster);
}

void UserNotificationCenter::deliverNotification(UserNotification notification) {
    // The maps are keyed by identifier, so notifications without one would otherwise share an
    // entry.
    if (notification.identifier.isEmpty()) notification.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    Poster poster;
    {
        std::lock_guard lock(posterMutex());
        // Copied under the lock but called outside it, so a poster can itself call setPoster()
        // without a deadlock.
        poster = storedPoster();
    }
    if (poster) {
        poster(notification);
        return;
    }
    // Counted before the hand-over, so that waitUntilDelivered() also sees a delivery still queued
    // for the main thread.
    ++unanswered_;
    if (MainQueue::isMainThread()) {
        send(std::move(notification));
    } else {
        MainQueue::async([this, notification = std::move(notification)]() mutable { send(std::move(notification)); });
    }
}

bool UserNotificationCenter::listen() {
    // A second connection would make each signal call its slot twice.
    if (listening_) return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The flag stays false here, so the next send() tries again.
    if (!bus.isConnected()) return false;
    // Signals of whichever process owns the name, now or later.
    bus.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(actionInvoked(uint, QString)));
    bus.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(notificationClosed(uint, uint)));
    listening_ = true;
    return true;
}

// Processes events while waiting, so handlers and other slots may run before it returns. True
// means that nothing is outstanding, not that everything was shown: errors and refusals by the
// delegate are counted off too.
bool UserNotificationCenter::waitUntilDelivered(std::chrono::milliseconds limit) {
    // The timer's event wakes the loop when no answer comes.
    QTimer limitTimer;
    limitTimer.setSingleShot(true);
    limitTimer.start(limit);
    while (unanswered_.load() > 0 && limitTimer.isActive()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return unanswered_.load() == 0;
}

void UserNotificationCenter::finishOne() { --unanswered_; }

void UserNotificationCenter::send(UserNotification notification) {
    if (!listen()) {
        warnOnce(QStringLiteral("no session bus"));
        finishOne();
        return;
    }
    uint replacesId = 0;
    if (!notification.replacesIdentifier.isEmpty()) {
        if (awaiting_.count(notification.replacesIdentifier) != 0) {
            // The service has not numbered the earlier one yet: the newest
            // replacement waits for it, and one that waited before is dropped.
            auto& slot = waiting_[notification.replacesIdentifier];
            // An identifier in the slot means that a replacement was already waiting. If A is
            // unanswered and B, then C, both replace A, C finds B here, counts it off and takes
            // its place.
            if (!slot.identifier.isEmpty()) {
                awaiting_.erase(slot.identifier);
                finishOne();
            }
            // A notification replacing this one waits in turn.
            awaiting_[notification.identifier] = true;
            // Moved only now, because the line above still needs the identifier.
            slot = std::move(notification);
            return;
        }
        // If the earlier notification was closed or never shown, no number is found and replacesId
        // stays 0, which asks the service for a new notification.
        if (auto it = ids_.find(notification.replacesIdentifier); it != ids_.end()) replacesId = it->second;
    }
    // Actions are a flat list of key and label pairs; the key comes back in actionInvoked().
    QStringList actions{QStringLiteral("default"), notification.actionButtonTitle};
    if (notification.hasActionButton) actions << QStringLiteral("open") << notification.actionButtonTitle;
    QVariantMap hints;
    hints.insert(QStringLiteral("suppress-sound"), notification.soundName.isEmpty());
    if (!notification.soundName.isEmpty()) hints.insert(QStringLiteral("sound-name"), notification.soundName);
    if (!desktopEntry_.isEmpty()) hints.insert(QStringLiteral("desktop-entry"), desktopEntry_);
    // Presented while the application is active unless the delegate says otherwise.
    if (delegate_ != nullptr && !delegate_->shouldPresentNotification(notification)) {
        finishOne();
        return;
    }

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The argument order is fixed by the Notify method; the final -1 leaves the expiry time to the
    // service.
    call << QString::fromStdString(mainBundleInfo().name) << replacesId << desktopEntry_ << notification.title
         << bodyOf(notification) << actions << hints << int(-1);
    // Set until sent() runs, so that a replacement arriving before the reply is held back.
    awaiting_[notification.identifier] = true;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notification = std::move(notification)](QDBusPendingCallWatcher* finished) {
                QDBusPendingReply<uint> reply = *finished;
                finished->deleteLater();
                if (reply.isError()) {
                    warnOnce(reply.error().name() + QStringLiteral(": ") + reply.error().message());
                    sent(notification, std::nullopt);
                    return;
                }
                sent(notification, reply.value());
            });
}

void UserNotificationCenter::sent(const UserNotification& notification, std::optional<uint> id) {
    // Erased before the waiting replacement is sent below; otherwise send() would find the mark
    // and park it again.
    awaiting_.erase(notification.identifier);
    if (id) {
        // A replacement keeps the id of the one it replaced.
        if (!notification.replacesIdentifier.isEmpty()) ids_.erase(notification.replacesIdentifier);
        // When the service reuses the number, this overwrites the replaced notification, so later
        // answers go to the new one's handler.
        shown_[*id] = notification;
        ids_[notification.identifier] = *id;
    }
    // A waiting replacement still holds its own count, so the counter does not reach 0 between the
    // two.
    finishOne();
    if (auto it = waiting_.find(notification.identifier); it != waiting_.end()) {
        // Taken out of the map before sending, because send() may itself change waiting_.
        UserNotification next = std::move(it->second);
        waiting_.erase(it);
        // Counted when it was delivered; send counts it off again.
        send(std::move(next));
    }
}

void UserNotificationCenter::warnOnce(const QString& reason) {
    // Only the first reason is logged; later failures stay silent.
    if (warned_) return;
    warned_ = true;
    platformLog(kPlatformLogWarning,
                ("UserNotificationCenter: notifications cannot be shown (" + reason + ")").toStdString());
}

void UserNotificationCenter::actionInvoked(uint id, const QString& actionKey) {
    auto it = shown_.find(id);
    // The signals can concern other programs' notifications, whose numbers are not in the map.
    if (it == shown_.end()) return;
    // A copy, because the handler may cause the entry to be replaced or erased while it runs.
    const UserNotification notification = it->second;
    // Any key other than "default" counts as the action button.
    const auto activation = actionKey == QLatin1String("default") ? UserNotificationActivation::contentsClicked
                                                                  : UserNotificationActivation::actionButtonClicked;
    if (notification.handler) {
        notification.handler(notification, activation);
    } else if (delegate_ != nullptr) {
        delegate_->didActivateNotification(notification, activation);
    }
}

void UserNotificationCenter::notificationClosed(uint id, uint) {
    shown_.erase(id);
    // The map is keyed by identifier, so the number is searched for by value. erase() returns the
    // next position, since the erased iterator is no longer valid.
    for (auto it = ids_.begin(); it != ids_.end();) it = it->second == id ? ids_.erase(it) : std::next(it);
}

}  // namespace platform
