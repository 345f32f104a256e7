/*
 * Builds the configurations of support forms and hands them to one presenter shared by the
 * process. Each starts from baseConfig and then sets what differs, such as attachments, hint and
 * category. For the plain form and the form after a crash the caller supplies the metadata;
 * messagingFormConfig takes it from the client and adds buttons and send hooks.
 * installAsMessagingForm has to run before the client is asked for its form, as it registers the
 * function that opens it.
 */
#include "app/libs/support/SupportFormOpener.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include <algorithm>

#include "app/libs/app_crash/KeshManager.h"
#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/libs/support/SupportFormPresenter.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "platform/core/LocalizedString.h"
#include "platform/messaging/MessagingClient.h"
#include "platform/messaging/MessagingClientDelegate.h"
#include "platform/messaging/MessagingMessage.h"
#include "platform/ui/ActionRouter.h"

namespace vellumo {
namespace {

// Takes the list by value so that names and bytes are moved, not copied. No type is passed on, so
// the file name decides it.
std::vector<SupportAttachment> converted(std::vector<platform::MessagingAttachment> handed) {
    std::vector<SupportAttachment> attachments;
    attachments.reserve(handed.size());
    for (auto& attachment : handed) {
        attachments.emplace_back(std::move(attachment.filename), std::move(attachment.data));
    }
    return attachments;
}

// The initialiser is positional and must follow the field order of SupportFormConfig; a field
// added in the middle of the struct shifts the values after it. The two last entries leave
// willSend and didSend unset.
SupportFormConfig baseConfig(SupportMetadata metadata) {
    return SupportFormConfig{SupportFormPresenter::defaultEndpointURL(),
                             QStringLiteral("Vellumo"),
                             std::move(metadata),
                             {},
                             {},
                             QString(),
                             QString(),
                             QStringLiteral("support"),
                             {},
                             {}};
}

}  // namespace

SupportFormPresenter& SupportFormOpener::presenter() {
    // As it is never deleted, no window is torn down during static destruction, when the
    // application object may already be gone.
    static SupportFormPresenter* presenter = new SupportFormPresenter();  // lives for the process
    return *presenter;
}

SupportMetadata SupportFormOpener::supportFormMetadata(const std::string& sentryURL) {
    SupportMetadata metadata = SupportFormPresenter::buildCommonMetadata();
    if (!sentryURL.empty()) {
        // Decoded, the added part reads "user:id:42" for a user id of 42.
        metadata["App Sentry User URL"] = sentryURL + "&query=user%3Aid%3A" + KeshManager::sharedManager().userID();
    }
    const QVariant clientId = UserDefaultsVellumo::shared().objectForKey(vellumokit::AuthClientId);
    // Only a string is accepted: a missing entry or a value of another type leaves "CID" out
    // instead of sending a converted text.
    if (clientId.typeId() == QMetaType::QString) metadata["CID"] = clientId.toString().toStdString();
    return metadata;
}

SupportFormConfig SupportFormOpener::plainFormConfig(SupportMetadata metadata) {
    SupportFormConfig config = baseConfig(std::move(metadata));
    // Both flags are off, yet a beta still attaches logs and preferences; see
    // collectPreAttachments.
    config.preAttachments = SupportFormPresenter::collectPreAttachments(false, false, {});
    return config;
}

SupportFormConfig SupportFormOpener::formAfterCrashConfig(SupportMetadata metadata) {
    SupportFormConfig config = baseConfig(std::move(metadata));
    // Logs come along in any version here, preferences still only in a beta.
    config.preAttachments = SupportFormPresenter::collectPreAttachments(true, false, {});
    config.messageHint = platform::lcd(QStringLiteral("support.feedbackError"), QString());
    config.category = QStringLiteral("crash");
    return config;
}

void SupportFormOpener::openPlainForm(SupportMetadata metadata) { presenter().present(plainFormConfig(std::move(metadata))); }

void SupportFormOpener::openFormAfterCrash(SupportMetadata metadata) {
    presenter().present(formAfterCrashConfig(std::move(metadata)));
}

SupportFormConfig SupportFormOpener::messagingFormConfig(platform::MessagingClient& client, QObject* sender) {
    SupportMetadata metadata = client.metadata();
    if (client.threadId()) metadata["Thread ID"] = *client.threadId();
    const std::vector<std::string>& types = client.subjectTypes();
    // One problem type anywhere in the list makes the category "crash", while the subject below
    // comes from the first type alone.
    const bool problem = std::find(types.begin(), types.end(), platform::MessagingClient::problemSubjectType()) != types.end();
    SupportFormConfig config = baseConfig(std::move(metadata));
    config.project = QString::fromStdString(client.productName());
    config.preAttachments = converted(client.takeAttachments());
    config.initialBody = QString::fromStdString(client.messageBody());
    config.category = problem ? QStringLiteral("crash") : QStringLiteral("support");

    if (QMenu* menu = client.attachmentMenu()) {
        for (QAction* item : menu->actions()) {
            if (item->isSeparator()) continue;
            // The button may be pressed long after the menu or the sender is gone. The weak
            // pointers then read null, and the selector is kept as a copy of its own.
            QPointer<QAction> action(item);
            const std::string selector = platform::ActionRouter::selector(item);
            QPointer<QObject> from(sender);
            config.attachmentActions.emplace_back(item->text(), QStringLiteral("paperclip"), [action, selector, from] {
                auto& shared = platform::MessagingClient::shared();
                // Through the responder chain like the menu item, else its own trigger.
                if (!selector.empty()) {
                    platform::ActionRouter::sendAction(selector, from.data());
                } else if (action) {
                    action->trigger();
                }
                // Collected as soon as the action returns, so what it adds to the client later is
                // not part of this press.
                return converted(shared.takeAttachments());
            });
        }
    }

    const std::string subject = types.empty() ? std::string() : types.front();
    // The hooks look up the shared client when they run and do not capture the reference passed
    // in. The subject is read back after the delegate has had the message, and is set without a
    // delegate too; with no subject types it starts out empty.
    config.willSend = [subject](SupportMetadata& sent) {
        auto& shared = platform::MessagingClient::shared();
        platform::MessagingMessage message{subject};
        if (platform::MessagingClientDelegate* delegate = shared.delegate()) {
            delegate->supportClientWillSendMessage(shared, message);
        }
        sent["Subject"] = message.subject;
    };
    config.didSend = [subject] {
        auto& shared = platform::MessagingClient::shared();
        platform::MessagingMessage message{subject};
        if (platform::MessagingClientDelegate* delegate = shared.delegate()) {
            delegate->supportClientDidSendMessage(shared, message);
        }
    };
    return config;
}

void SupportFormOpener::installAsMessagingForm() {
    platform::MessagingClient::setOpener([](platform::MessagingClient& client, QObject* sender) {
        presenter().present(messagingFormConfig(client, sender));
    });
}

}  // namespace vellumo
