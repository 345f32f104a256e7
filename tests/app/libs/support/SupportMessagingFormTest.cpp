// The messaging client's form: support URLs and the delegate's commands open
// the in-app form with the client's context, and the delegate hears of the send.
#include <QMessageBox>
#include <QToolButton>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "SupportFixture.h"
#include "app/libs/app_crash/KeshAppDelegate.h"
#include "app/libs/support/SupportFormOpener.h"
#include "kits/keshkit/KeshLog.h"
#include "platform/core/LocalizedString.h"
#include "platform/messaging/MessagingClient.h"
#include "platform/messaging/MessagingMessage.h"
#include "platform/ui/ActionRouter.h"

using supporttest::Fixture;
using vellumo::SupportFormView;

namespace {

// Notes each callback with the number of requests the server has seen at that moment, then passes
// it on to the base class so that the normal behaviour still runs. The numbers show on which side
// of the request a callback came.
class RecordingDelegate : public vellumo::KeshAppDelegate {
public:
    // Not owned, and set in SetUp before a callback can use it.
    testsupport::LocalHttpServer* server = nullptr;
    std::vector<std::string> heard;
    std::optional<std::string> subjectAddition;

    std::optional<std::string> supportModifySubject(const std::string&) const override { return subjectAddition; }
    void supportClientWillSendMessage(platform::MessagingClient& client, platform::MessagingMessage& message) override {
        heard.push_back("will send, requests=" + std::to_string(server->requestCount()));
        KeshAppDelegate::supportClientWillSendMessage(client, message);
    }
    void supportClientDidSendMessage(platform::MessagingClient& client,
                                     const platform::MessagingMessage& message) override {
        heard.push_back("did send, requests=" + std::to_string(server->requestCount()));
        KeshAppDelegate::supportClientDidSendMessage(client, message);
    }
};

// Connects process-wide hooks to objects of the current test: the opener, the endpoint, the
// application delegate and the modal runner. TearDown has to undo them, as the delegate and the
// alert list are members that end with the fixture.
class MessagingFormTest : public Fixture {
protected:
    RecordingDelegate delegate;
    std::vector<QString> alerts;

    void SetUp() override {
        // The base goes first, because the calls below use its server and its inbox address.
        Fixture::SetUp();
        delegate.server = &server;
        platform::MessagingClient::shared().resetForTesting();
        vellumo::SupportFormOpener::installAsMessagingForm();
        vellumo::SupportFormPresenter::setDefaultEndpointURLForTesting(inbox());
        platform::ActionRouter::setApplicationDelegate(&delegate);
        // Takes the place of running the message box, which would block the test until somebody
        // answered it. The informative text is kept for the checks.
        platform::MessagingClient::setModalRunnerForTesting([this](QMessageBox& box) { alerts.push_back(box.informativeText()); });
        keshkit::KeshLog::sharedObject().info("a line, so that the current log exists");
        // The line must have reached the file before a form looks for logs to attach, and
        // currentLog needs a current file to name.
        keshkit::KeshLog::sharedObject().flush();
    }
    void TearDown() override {
        // The form is closed while the hooks it was opened with are still in place.
        vellumo::SupportFormOpener::presenter().dismiss();
        platform::MessagingClient::setOpener(nullptr);
        platform::MessagingClient::setModalRunnerForTesting(nullptr);
        platform::MessagingClient::shared().resetForTesting();
        vellumo::SupportFormPresenter::setDefaultEndpointURLForTesting(std::nullopt);
        platform::ActionRouter::setApplicationDelegate(nullptr);
        Fixture::TearDown();
    }

    // Looks the form up again on every call, so a test that opens a second one does not hold on to
    // the first. The result is null when no window is open.
    SupportFormView* form() {
        QWidget* window = vellumo::SupportFormOpener::presenter().window();
        return window ? window->findChild<SupportFormView*>() : nullptr;
    }

    // Uses form() without a check, so the tests assert that it is not null beforehand.
    std::vector<std::string> names() {
        std::vector<std::string> result;
        for (const auto& attachment : form()->attachments()) result.push_back(attachment.filename.toStdString());
        return result;
    }

    std::string currentLog() { return keshkit::KeshLog::sharedObject().pathOfCurrentLogFile()->filename().string(); }
};

}  // namespace

TEST_F(MessagingFormTest, ASupportURLWithAThreadOpensTheFormOnIt) {
    delegate.handleSupportURL(QUrl("vellumo://support?threadId=T-9"));
    ASSERT_NE(form(), nullptr);
    const auto& config = form()->config();
    EXPECT_EQ(config.metadata.at("Thread ID"), "T-9");
    EXPECT_TRUE(config.metadata.count("App User UID"));
    EXPECT_EQ(config.project, "Vellumo");
    EXPECT_EQ(config.category, "support");
    EXPECT_EQ(config.messageHint, "");
    EXPECT_EQ(config.endpointURL, inbox());
    EXPECT_EQ(form()->messageText(), platform::lcd("support.feedbackSupportUrl", QString(), "KeshManager"));
    EXPECT_EQ(names(), (std::vector<std::string>{currentLog(), "Preferences.plist"}));
    const auto buttons = form()->findChildren<QToolButton*>("attachmentActionButton");
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text(), "Attach Preferences");
    EXPECT_EQ(buttons[1]->text(), "Attach Log Files");

    // Each press hands the logs over again.
    buttons[1]->click();
    buttons[1]->click();
    // Two attachments from the opening plus one log for each of the two presses make four.
    // Repeated logs are not merged.
    EXPECT_EQ(names(), (std::vector<std::string>{currentLog(), "Preferences.plist", currentLog(), currentLog()}));
}

TEST_F(MessagingFormTest, WithoutAThreadOrAfterAProblem) {
    delegate.handleSupportURL(QUrl("vellumo://support"));
    ASSERT_NE(form(), nullptr);
    EXPECT_FALSE(form()->config().metadata.count("Thread ID"));
    EXPECT_TRUE(form()->attachments().empty());  // a release version
    EXPECT_EQ(form()->messageText(), "");

    delegate.handleSupportURL(QUrl("vellumo://support.example?threadId=1"));  // nothing new opens
    // The command brings its own context: the category becomes crash, and only the log is
    // attached, without the preferences that a thread URL adds.
    delegate.doShowSupportFormAfterCrash(nullptr);
    ASSERT_NE(form(), nullptr);
    EXPECT_EQ(form()->config().category, "crash");
    EXPECT_EQ(form()->config().messageHint, "");  // no hint in the messaging form
    EXPECT_EQ(names(), std::vector<std::string>{currentLog()});
    EXPECT_EQ(form()->messageText(), platform::lcd("support.feedbackError", QString(), "KeshManager"));
}

TEST_F(MessagingFormTest, TheDelegateHearsAroundTheSend) {
    // Set before the form opens. The addition ends up between the dash and the version in the
    // subject checked below.
    delegate.subjectAddition = "X";
    delegate.handleSupportURL(QUrl("vellumo://support?threadId=T-1"));
    ASSERT_NE(form(), nullptr);
    // A QPointer becomes null when the window is deleted, so the later check never touches a dead
    // object.
    QPointer<QWidget> window = vellumo::SupportFormOpener::presenter().window();
    fill(*form(), "ann@example.org", "Ann", "It broke.");
    ASSERT_TRUE(sendAndWait(*form()));
    ASSERT_EQ(server.requestCount(), 1u);
    // The will-send callback sees 0 requests and the did-send callback sees 1, so they lie on
    // either side of the actual transfer.
    EXPECT_EQ(delegate.heard, (std::vector<std::string>{"will send, requests=0", "did send, requests=1"}));
    const auto json = nlohmann::json::parse(server.requests()[0].body);
    EXPECT_EQ(json["metadata"]["Subject"], "Support Request \u2014 X Version 1.0");
    EXPECT_EQ(json["metadata"]["Thread ID"], "T-1");
    EXPECT_EQ(json["attachments"].size(), 2u);
    // The form closed; the client's confirmation stands for the success view.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    // The only box is the client's own confirmation, caught by the modal runner from SetUp.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], platform::lcd("support.feedback", QString(), "KeshManager"));
}
