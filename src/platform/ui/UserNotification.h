#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>

namespace platform {

// How the user answered a notification.
enum class UserNotificationActivation {
    contentsClicked,      // the notification itself ("default")
    actionButtonClicked,  // its action button ("open")
};

// A notification for the user, shown by the desktop's notification service.
// Delivered at once; `soundName` empty means no sound.
struct UserNotification {
    QString identifier;  // made by the centre when empty
    // The identifier of a notification delivered earlier by the same centre
    // that this one takes the place of (a progress shown so far); empty for
    // a notification of its own.
    QString replacesIdentifier;
    QString title;
    QString subtitle;
    QString informativeText;
    QString actionButtonTitle;
    bool hasActionButton = true;
    QString soundName;
    QVariantMap userInfo;
    // Answers this notification's activation on the main thread instead of
    // the centre's delegate.
    std::function<void(const UserNotification& notification, UserNotificationActivation activation)> handler;
};

}  // namespace platform
