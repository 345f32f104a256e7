// The user notifications of the document commands.
#include "app/main_controller/MainViewController.h"
#include "platform/core/LocalizedString.h"
#include "platform/ui/UserNotificationCenter.h"

namespace vellumo {

// Static, so it needs no controller. The title and the button are localised here, but both
// arguments are passed on as given: callers localise them first, as doCopyText does with its word
// count.
void MainViewController::notifyUser(const QString& subtitle, const QString& informativeText) {
    platform::UserNotification notification;
    notification.title = platform::lc(QStringLiteral("Vellumo"));
    notification.subtitle = subtitle;
    notification.informativeText = informativeText;
    notification.actionButtonTitle = platform::lc(QStringLiteral("Open"));
    platform::UserNotificationCenter::defaultUserNotificationCenter().deliverNotification(std::move(notification));
}

}  // namespace vellumo
