#pragma once

#include <QObject>

#include <string>

#include "app/libs/support/SupportFormConfig.h"
#include "app/libs/support/SupportMetadata.h"

namespace platform {
class MessagingClient;
}

namespace vellumo {

class SupportFormPresenter;

// The application delegate's ways into the support form: the plain form, the
// form after a reported problem, and the messaging client's form, which
// opens the same form with the client's context. Main thread only.
class SupportFormOpener {
public:
    // The process-wide presenter of the openers, made on first use.
    static SupportFormPresenter& presenter();

    // The common diagnostics, "App Sentry User URL" when the build has an
    // issues page (sentryURL, whose address carries a query already), and
    // "CID" when the shared suite holds an installation id.
    static SupportMetadata supportFormMetadata(const std::string& sentryURL);

    static SupportFormConfig plainFormConfig(SupportMetadata metadata);
    static SupportFormConfig formAfterCrashConfig(SupportMetadata metadata);
    static void openPlainForm(SupportMetadata metadata);
    static void openFormAfterCrash(SupportMetadata metadata);

    // Makes the messaging client present this form; once at start-up.
    static void installAsMessagingForm();
    // The configuration the messaging client's state gives; takes the
    // client's pending attachments.
    static SupportFormConfig messagingFormConfig(platform::MessagingClient& client, QObject* sender);
};

}  // namespace vellumo
