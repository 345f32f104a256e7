/*
 * Keeps the state of a support form in one process-wide object and leaves the showing to a
 * function installed from elsewhere. Callers fill the client, present() passes it to the opener,
 * and takeAttachments() hands over the collected files and empties the list. Alerts go through
 * runModal(), where a test can step in.
 */
#include "platform/messaging/MessagingClient.h"

#include <QMenu>
#include <QMessageBox>

#include <utility>

#include "platform/core/LocalizedString.h"
#include "platform/core/PlatformLog.h"

namespace platform {
namespace {

// Made at first use, so an opener can be installed even during static initialisation. It is empty
// until setOpener() is called.
MessagingClient::Opener& openerSlot() {
    static MessagingClient::Opener opener;
    return opener;
}

std::function<void(QMessageBox&)>& modalRunnerSlot() {
    static std::function<void(QMessageBox&)> runner;
    return runner;
}

}  // namespace

MessagingClient::MessagingClient() = default;

// Defined here because the header only declares QMenu, and the unique_ptr needs the whole type to
// delete it.
MessagingClient::~MessagingClient() = default;

MessagingClient& MessagingClient::shared() {
    // Lives for the process; its menu goes with the widgets at exit.
    static MessagingClient* client = new MessagingClient();
    return *client;
}

// Takes ownership of the menu; null just removes the present one. The old menu is released before
// deleteLater(), so that the event loop alone deletes it.
void MessagingClient::setAttachmentMenu(std::unique_ptr<QMenu> menu) {
    // An open form may still hold the old items weakly: they go later.
    if (menu_) menu_.release()->deleteLater();
    menu_ = std::move(menu);
}

void MessagingClient::addAttachment(QByteArray data, QString filename) {
    attachments_.push_back(MessagingAttachment{std::move(data), std::move(filename)});
}

std::vector<MessagingAttachment> MessagingClient::takeAttachments() { return std::exchange(attachments_, {}); }

void MessagingClient::present(QObject* sender) {
    // A copy: the opener may replace itself.
    Opener opener = openerSlot();
    // Calling an empty std::function would throw.
    if (!opener) {
        platformLog(kPlatformLogInfo, "Messaging form: no form is installed in this program");
        return;
    }
    opener(*this, sender);
}

void MessagingClient::setOpener(Opener opener) { openerSlot() = std::move(opener); }

bool MessagingClient::hasOpener() { return static_cast<bool>(openerSlot()); }

// The alert has no parent, so the caller is its only owner. The message itself is not read.
std::unique_ptr<QMessageBox> MessagingClient::confirmationAlert(const MessagingMessage&) const {
    auto alert = std::make_unique<QMessageBox>();
    alert->setIcon(QMessageBox::Information);
    alert->setWindowTitle(QString::fromStdString(productName_));
    alert->setText(lc(QStringLiteral("support.form.success")));
    alert->setStandardButtons(QMessageBox::Ok);
    return alert;
}

void MessagingClient::runModal(QMessageBox& alert) {
    if (auto runner = modalRunnerSlot()) {
        runner(alert);
        return;
    }
    // Blocks in a nested event loop until the alert is closed.
    alert.exec();
}

void MessagingClient::setModalRunnerForTesting(std::function<void(QMessageBox&)> runner) {
    modalRunnerSlot() = std::move(runner);
}

void MessagingClient::resetForTesting() {
    productName_.clear();
    formIdentifier_.clear();
    languages_.clear();
    delegate_ = nullptr;
    subjectTypes_.clear();
    threadId_.reset();
    body_.clear();
    setAttachmentMenu(nullptr);
    metadata_.clear();
    apiHost_.clear();
    attachments_.clear();
}

}  // namespace platform
