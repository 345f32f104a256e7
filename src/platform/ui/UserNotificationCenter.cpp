#include "platform/ui/UserNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QThread>
#include <QUuid>
#include <mutex>

#include "platform/core/BundleInfo.h"
#include "platform/core/MainQueue.h"
#include "platform/core/PlatformLog.h"

namespace platform {
namespace {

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
    const QStringList parts = QString::fromStdString(mainBundleInfo().identifier).split(QLatin1Char('.'));
    return parts.mid(0, 3).join(QLatin1Char('.'));
}

QString bodyOf(const UserNotification& notification) {
    QStringList lines;
    if (!notification.subtitle.isEmpty()) lines << notification.subtitle;
    if (!notification.informativeText.isEmpty()) lines << notification.informativeText;
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

UserNotificationCenter& UserNotificationCenter::defaultUserNotificationCenter() {
    // Lives for the run; made on the main thread's side of the first delivery.
    static auto* center = [] {
        auto* made = new UserNotificationCenter;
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
    if (notification.identifier.isEmpty()) notification.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    Poster poster;
    {
        std::lock_guard lock(posterMutex());
        poster = storedPoster();
    }
    if (poster) {
        poster(notification);
        return;
    }
    if (MainQueue::isMainThread()) {
        send(std::move(notification));
    } else {
        MainQueue::async([this, notification = std::move(notification)]() mutable { send(std::move(notification)); });
    }
}

bool UserNotificationCenter::listen() {
    if (listening_) return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // Signals of whichever process owns the name, now or later.
    bus.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(actionInvoked(uint, QString)));
    bus.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(notificationClosed(uint, uint)));
    listening_ = true;
    return true;
}

void UserNotificationCenter::send(UserNotification notification) {
    if (!listen()) {
        warnOnce(QStringLiteral("no session bus"));
        return;
    }
    QStringList actions{QStringLiteral("default"), notification.actionButtonTitle};
    if (notification.hasActionButton) actions << QStringLiteral("open") << notification.actionButtonTitle;
    QVariantMap hints;
    hints.insert(QStringLiteral("suppress-sound"), notification.soundName.isEmpty());
    if (!notification.soundName.isEmpty()) hints.insert(QStringLiteral("sound-name"), notification.soundName);
    if (!desktopEntry_.isEmpty()) hints.insert(QStringLiteral("desktop-entry"), desktopEntry_);
    // Presented while the application is active unless the delegate says otherwise.
    if (delegate_ != nullptr && !delegate_->shouldPresentNotification(notification)) return;

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    call << QString::fromStdString(mainBundleInfo().name) << uint(0) << desktopEntry_ << notification.title
         << bodyOf(notification) << actions << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notification = std::move(notification)](QDBusPendingCallWatcher* finished) {
                QDBusPendingReply<uint> reply = *finished;
                finished->deleteLater();
                if (reply.isError()) {
                    warnOnce(reply.error().name() + QStringLiteral(": ") + reply.error().message());
                    return;
                }
                shown_[reply.value()] = notification;
            });
}

void UserNotificationCenter::warnOnce(const QString& reason) {
    if (warned_) return;
    warned_ = true;
    platformLog(kPlatformLogWarning,
                ("UserNotificationCenter: notifications cannot be shown (" + reason + ")").toStdString());
}

void UserNotificationCenter::actionInvoked(uint id, const QString& actionKey) {
    auto it = shown_.find(id);
    if (it == shown_.end()) return;
    const UserNotification notification = it->second;
    const auto activation = actionKey == QLatin1String("default") ? UserNotificationActivation::contentsClicked
                                                                  : UserNotificationActivation::actionButtonClicked;
    if (notification.handler) {
        notification.handler(notification, activation);
    } else if (delegate_ != nullptr) {
        delegate_->didActivateNotification(notification, activation);
    }
}

void UserNotificationCenter::notificationClosed(uint id, uint) { shown_.erase(id); }

}  // namespace platform
