// The support commands of the application delegate: both open the in-app
// support form (the system check of the other platform is always true here).
#include "app/libs/support/SupportFormOpener.h"
#include "app/main_window/AppDelegate.h"

namespace vellumo {

void AppDelegate::installSupportForm() { SupportFormOpener::installAsMessagingForm(); }

std::map<std::string, std::string> AppDelegate::supportFormMetadata() const {
    return SupportFormOpener::supportFormMetadata(sentryURL());
}

void AppDelegate::doShowSupportForm(QObject*) { SupportFormOpener::openPlainForm(supportFormMetadata()); }

void AppDelegate::doShowSupportFormAfterCrash(QObject*) {
    SupportFormOpener::openFormAfterCrash(supportFormMetadata());
}

}  // namespace vellumo
