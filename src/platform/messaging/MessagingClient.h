#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/messaging/MessagingAttachment.h"
#include "platform/messaging/MessagingMessage.h"

class QMenu;
class QMessageBox;
class QObject;

namespace platform {

class MessagingClientDelegate;

// The customer-support messaging client: what its form should carry (product,
// subject types, thread, message, attachments, attachment menu, metadata) and
// the call that presents it. The desktop has no such service: the form it
// presents is the application's own, installed as the opener, which reads
// this client's state. The form identifier, the languages and the API host
// are kept for that service and go nowhere here. Main thread only.
class MessagingClient {
public:
    static MessagingClient& shared();

    void setProductName(std::string name) { productName_ = std::move(name); }
    const std::string& productName() const { return productName_; }
    // A secret of the build: never logged.
    void setFormIdentifier(std::string identifier) { formIdentifier_ = std::move(identifier); }
    const std::string& formIdentifier() const { return formIdentifier_; }
    void setSupportedLanguages(std::vector<std::string> languages) { languages_ = std::move(languages); }
    const std::vector<std::string>& supportedLanguages() const { return languages_; }
    // Not owned; the delegate takes itself out when it goes.
    void setDelegate(MessagingClientDelegate* delegate) { delegate_ = delegate; }
    MessagingClientDelegate* delegate() const { return delegate_; }
    void setSubjectTypes(std::vector<std::string> types) { subjectTypes_ = std::move(types); }
    const std::vector<std::string>& subjectTypes() const { return subjectTypes_; }
    void setThreadId(std::optional<std::string> threadId) { threadId_ = std::move(threadId); }
    const std::optional<std::string>& threadId() const { return threadId_; }
    void setMessageBody(std::string body) { body_ = std::move(body); }
    const std::string& messageBody() const { return body_; }
    // Items whose commands add attachments (by their selectors, or their own
    // triggers); the form offers one button per item.
    void setAttachmentMenu(std::unique_ptr<QMenu> menu);
    QMenu* attachmentMenu() const { return menu_.get(); }
    void setMetadata(std::map<std::string, std::string> metadata) { metadata_ = std::move(metadata); }
    const std::map<std::string, std::string>& metadata() const { return metadata_; }
    void setApiHost(std::string host) { apiHost_ = std::move(host); }
    const std::string& apiHost() const { return apiHost_; }

    // Hands a file to the next form (or to the open one through its buttons).
    void addAttachment(QByteArray data, QString filename);
    // Everything handed over since the last call, in order, duplicates kept.
    std::vector<MessagingAttachment> takeAttachments();
    std::size_t pendingAttachmentCount() const { return attachments_.size(); }

    // Shows the form for the sender through the installed opener; without
    // one nothing opens and a line says so.
    void present(QObject* sender);
    using Opener = std::function<void(MessagingClient& client, QObject* sender)>;
    static void setOpener(Opener opener);
    static bool hasOpener();

    // The subject type of a problem report.
    static std::string problemSubjectType() { return "Problem Report"; }

    // The alert that confirms a sent message; its informative text is the
    // caller's.
    std::unique_ptr<QMessageBox> confirmationAlert(const MessagingMessage& message) const;
    // Runs an alert modally (or hands it to the test's runner).
    static void runModal(QMessageBox& alert);
    static void setModalRunnerForTesting(std::function<void(QMessageBox&)> runner);

    // Back to the state of a fresh process (tests).
    void resetForTesting();

private:
    MessagingClient();
    ~MessagingClient();
    MessagingClient(const MessagingClient&) = delete;
    MessagingClient& operator=(const MessagingClient&) = delete;

    std::string productName_;
    std::string formIdentifier_;
    std::vector<std::string> languages_;
    MessagingClientDelegate* delegate_ = nullptr;
    std::vector<std::string> subjectTypes_;
    std::optional<std::string> threadId_;
    std::string body_;
    std::unique_ptr<QMenu> menu_;
    std::map<std::string, std::string> metadata_;
    std::string apiHost_;
    std::vector<MessagingAttachment> attachments_;
};

}  // namespace platform
