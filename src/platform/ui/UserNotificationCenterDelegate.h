#pragma once

#include "platform/ui/UserNotification.h"

namespace platform {

// Answers the activations of notifications that carry no handler of their
// own. Called on the main thread.
class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    // Whether the notification is shown even while the application is active;
    // the desktop decides the rest.
    virtual bool shouldPresentNotification(const UserNotification&) { return true; }
    virtual void didActivateNotification(const UserNotification& notification,
                                         UserNotificationActivation activation) = 0;
};

}  // namespace platform
