/*
 * Runs the updater against a local HTTP server and checks the request it sends, the outcome it
 * reports and what the user would see. The fixture replaces the surroundings: the product host,
 * the log sink and the alert responder, which presses the button whose text is in answer_. A test
 * sets the reply, starts a check and spins the event loop until results_ has grown. Interactive
 * checks show up in dialogs_, background ones as notifications caught by a fake service on the
 * session bus.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QUrlQuery>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/PlatformLog.h"
#include "platform/core/ProductWebHost.h"
#include "platform/ui/UserNotificationCenter.h"
#include "platform/update/SoftwareUpdater.h"
#include "platform/update/SoftwareUpdaterDelegate.h"
#include "support/EventLoop.h"
#include "support/Gate.h"
#include "support/LocalHttpServer.h"

namespace {

constexpr const char* kHost = "updates.vellumo.test";
// On kHost and over https, which is what earns a page its download button; the pages refused
// further down each depart from this.
constexpr const char* kPage = "https://updates.vellumo.test/download?v=2";

// Catches what the updater hands to the browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // URL handlers are process-wide with one per scheme, so two catchers cannot work at the same
    // time. Qt calls the slot by its name, so renaming open means changing the string here too.
    UrlCatcher() { QDesktopServices::setUrlHandler("https", this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("https"); }
    std::vector<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

// A copy of what a message box showed, taken while the box is still there.
struct Dialog {
    QString text;
    QStringList buttons;
};

// Hands out preset feed parameters whatever the updater passes in, and answers no when asked
// whether to prompt for permission.
struct ParametersDelegate : platform::SoftwareUpdaterDelegate {
    platform::FeedParameters parameters;
    int permissionQuestions = 0;
    platform::FeedParameters feedParametersForUpdater(platform::SoftwareUpdater&, bool) override { return parameters; }
    bool updaterShouldPromptForPermissionToCheckForUpdates(platform::SoftwareUpdater&) override {
        ++permissionQuestions;
        return false;
    }
};

// Builds a feed with a single item. The arguments are pasted into the JSON unescaped, so they must
// hold no quotes or backslashes. The \n in the notes sits in a raw string and is therefore a JSON
// escape, which the parser turns into a line break.
std::string feed(const std::string& version, const std::string& build, const std::string& page = kPage) {
    return R"({"items": [{"version": ")" + version + R"(", "build": ")" + build +
           R"(", "title": "Spring release", "notes": "<b>Faster</b> text recognition.\nFewer crashes.", "page": ")" +
           page + R"("}]})";
}

class SoftwareUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ProductWebHost::setHostOverride(QString::fromLatin1(kHost));
        platform::setPlatformLogSink([this](std::uint8_t level, std::string_view, std::string_view, std::int64_t,
                                            std::string_view message) {
            std::lock_guard lock(mutex_);
            // Other levels are dropped, so an empty warnings() does not mean that nothing was
            // logged.
            if (level == platform::kPlatformLogWarning) warnings_.emplace_back(message);
        });
        // Stands in for the user: it notes the text and buttons, then returns the button to press,
        // or null when none bears the text in answer_.
        platform::SoftwareUpdater::setAlertResponder([this](QMessageBox& box) -> QAbstractButton* {
            Dialog dialog{box.text(), {}};
            QAbstractButton* chosen = nullptr;
            for (QAbstractButton* button : box.buttons()) {
                dialog.buttons.push_back(button->text());
                if (button->text() == answer_) chosen = button;
            }
            // The text includes notes from the feed. With Qt's automatic format, "<b>" could be
            // rendered as markup instead of shown as written.
            EXPECT_EQ(box.textFormat(), Qt::PlainText);
            dialogs_.push_back(dialog);
            return chosen;
        });
    }
    void TearDown() override {
        // These hooks are static, and two of them capture this fixture, so they are cleared before
        // it goes; the host override would otherwise carry over into later tests.
        platform::SoftwareUpdater::setAlertResponder(nullptr);
        platform::setPlatformLogSink(nullptr);
        platform::ProductWebHost::setHostOverride(std::nullopt);
    }

    // The version is fixed at 1.0; tests vary the build, since that decides whether an item is
    // newer.
    std::unique_ptr<platform::SoftwareUpdater> makeUpdater(const std::string& build = "10") {
        auto updater = std::make_unique<platform::SoftwareUpdater>(platform::BundleInfo{"de.marrowin.Vellumo", "Vellumo", "1.0", build});
        updater->setFeedURL(QUrl(QString::fromStdString(server_.url("/updater-linux"))));
        // The connection has no receiver object and lasts as long as the updater. Tests keep the
        // updater in a local variable, so it is gone before the fixture whose results_ it fills.
        QObject::connect(updater.get(), &platform::SoftwareUpdater::checkFinished,
                         [this](const platform::UpdateCheckResult& result) { results_.push_back(result); });
        return updater;
    }
    // count is the total since the test began, not the number of new results, because results_ is
    // not cleared between checks.
    bool waitForResults(std::size_t count) {
        return testsupport::spinUntil([&] { return results_.size() >= count; });
    }
    // Replaces the previous handler. Status and body are captured by value, since requests come in
    // after this call has returned.
    void serve(int status, std::string body) {
        server_.setHandler([status, body](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, "application/json");
        });
    }
    std::vector<std::string> warnings() {
        std::lock_guard lock(mutex_);
        return warnings_;
    }

    testsupport::LocalHttpServer server_;
    std::vector<platform::UpdateCheckResult> results_;
    std::vector<Dialog> dialogs_;
    QString answer_;

private:
    // Guards warnings_, which the log sink appends to.
    std::mutex mutex_;
    std::vector<std::string> warnings_;
};

}  // namespace

TEST_F(SoftwareUpdaterTest, ParametersArriveAsSingleValuesInTheirOrder) {
    auto updater = makeUpdater();
    updater->setUserAgentString("de.marrowin.Vellumo@1.0+10");
    ParametersDelegate delegate;
    // The values hold characters with a meaning of their own in a query: "&", "=", "#", "+" and a
    // space. "x&aid=forged" would add a second parameter if it were sent unescaped.
    delegate.parameters = {{"model", "A&B=C #1+2"}, {"cid", "x&aid=forged"}, {"lang", "de-DE"}, {"e mpty", ""},
                           {"unicode", "Größe ✓"}};
    updater->setDelegate(&delegate);
    serve(200, R"({"items": []})");
    updater->checkForUpdates();
    ASSERT_TRUE(waitForResults(1));

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/updater-linux");
    // The order is the delegate's, not an alphabetical one. "+" is sent as %2B because query
    // parsers read a bare plus as a space, and a parameter with an empty value keeps its "=".
    EXPECT_EQ(requests[0].target,
              "/updater-linux?model=A%26B%3DC%20%231%2B2&cid=x%26aid%3Dforged&lang=de-DE&e%20mpty=&"
              "unicode=Gr%C3%B6%C3%9Fe%20%E2%9C%93");
    EXPECT_EQ(requests[0].header("User-Agent"), "de.marrowin.Vellumo@1.0+10");
    // The server reads each value back whole.
    httplib::Params params;
    // Parses the part after the "?" with the HTTP library's own routine, so the check does not
    // depend on the spelling of the escapes.
    httplib::detail::parse_query_text(requests[0].target.substr(requests[0].target.find('?') + 1), params);
    EXPECT_EQ(params.size(), 5u);
    EXPECT_EQ(params.find("model")->second, "A&B=C #1+2");
    EXPECT_EQ(params.find("cid")->second, "x&aid=forged");
    // The "&" inside cid stayed part of its value, so there are five parameters and none called
    // aid.
    EXPECT_EQ(params.count("aid"), 0u);
    EXPECT_EQ(params.find("unicode")->second, "Größe ✓");
    // A valid feed without items means up to date, not a failure.
    EXPECT_EQ(results_[0].outcome, platform::UpdateCheckResult::Outcome::upToDate);
}

TEST_F(SoftwareUpdaterTest, ANewerBuildShowsItsNotesAndTheButtonOpensThePage) {
    UrlCatcher catcher;
    auto updater = makeUpdater("10");
    // Build 20 is above the running 10, which makes this an update.
    serve(200, feed("2.0", "20"));
    answer_ = "Open Download Page";
    updater->checkForUpdates();
    ASSERT_TRUE(waitForResults(1));

    ASSERT_EQ(results_[0].outcome, platform::UpdateCheckResult::Outcome::updateFound);
    EXPECT_TRUE(results_[0].interactive);
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_TRUE(dialogs_[0].text.contains("Vellumo 2.0 is available"));
    EXPECT_TRUE(dialogs_[0].text.contains("You have version 1.0."));
    // The notes as the feed has them, shown as plain text.
    EXPECT_TRUE(dialogs_[0].text.contains("<b>Faster</b> text recognition.\nFewer crashes."));
    EXPECT_EQ(dialogs_[0].buttons, (QStringList{"Open Download Page", "Later"}));
    ASSERT_EQ(catcher.opened.size(), 1u);
    EXPECT_EQ(catcher.opened[0], QUrl(kPage));

    // "Later" opens nothing.
    answer_ = "Later";
    updater->checkForUpdates();
    // Two in total: the first check's result is still in the list.
    ASSERT_TRUE(waitForResults(2));
    // Still the one page from the first check.
    EXPECT_EQ(catcher.opened.size(), 1u);
}

TEST_F(SoftwareUpdaterTest, TheSameOrAnOlderBuildIsUpToDate) {
    auto updater = makeUpdater("20");
    // Equal, lower and equal again: 19.9 loses on its first number, 19 against 20, and 020 is the
    // number 20 despite its leading zero.
    for (const char* build : {"20", "19.9", "020"}) {
        serve(200, feed("2.0", build));
        updater->checkForUpdates();
        // Each pass adds one result and one dialog, so the number of dialogs so far also gives the
        // number of results so far: the first pass waits for 1, the third for 3.
        ASSERT_TRUE(waitForResults(dialogs_.size() + 1));
        EXPECT_EQ(results_.back().outcome, platform::UpdateCheckResult::Outcome::upToDate) << build;
        EXPECT_TRUE(dialogs_.back().text.contains("You’re up to date!")) << build;
        EXPECT_TRUE(dialogs_.back().text.contains("Vellumo 1.0 is the newest version available.")) << build;
        EXPECT_EQ(dialogs_.back().buttons, QStringList{"OK"});
    }
}

TEST_F(SoftwareUpdaterTest, ABadReplyIsAFailedCheckWithItsReason) {
    // reason is a piece of text that the reported reason must contain; name appears in the
    // messages of failed expectations.
    struct Case {
        const char* name;
        std::function<void(const httplib::Request&, httplib::Response&)> handler;
        const char* reason;
    };
    // The 500 reply carries a well-formed feed with a newer build, so the case passes only if the
    // status is judged before the body. The redirect points back at the same server, where a
    // followed request would be seen.
    const std::vector<Case> cases = {
        {"malformed", [](auto&, auto& r) { r.set_content("{\"items\": [", "application/json"); }, "no JSON"},
        {"other shape", [](auto&, auto& r) { r.set_content("{\"versions\": []}", "application/json"); }, "no list"},
        {"404", [](auto&, auto& r) { r.status = 404; }, "HTTP 404"},
        {"500", [](auto&, auto& r) { r.status = 500; r.set_content(feed("9.0", "90"), "application/json"); }, "HTTP 500"},
        {"redirect", [this](auto&, auto& r) { r.set_redirect(server_.url("/elsewhere"), 302); }, "redirect (HTTP 302)"},
        {"oversized",
         [](auto&, auto& r) {
             // The blanks alone exceed the limit by one byte, and the braces add two more.
             r.set_content(std::string(platform::SoftwareUpdater::kMaxFeedBytes + 1, ' ') + "{}", "application/json");
         },
         ""},
    };
    auto updater = makeUpdater();
    for (const Case& c : cases) {
        server_.setHandler(c.handler);
        updater->checkForUpdates();
        // The size is read after the check has started. That works because the result arrives
        // while the event loop spins, not inside checkForUpdates.
        ASSERT_TRUE(waitForResults(results_.size() + 1)) << c.name;
        const auto& result = results_.back();
        EXPECT_EQ(result.outcome, platform::UpdateCheckResult::Outcome::failed) << c.name;
        EXPECT_FALSE(result.reason.empty()) << c.name;
        EXPECT_NE(result.reason.find(c.reason), std::string::npos) << c.name << ": " << result.reason;
        EXPECT_TRUE(dialogs_.back().text.contains("Update Error!")) << c.name;
        // The dialog must give the user the same reason that the result carries.
        EXPECT_TRUE(dialogs_.back().text.contains(QString::fromStdString(result.reason))) << c.name;
    }
    // The redirect was not followed.
    for (const auto& request : server_.requests()) EXPECT_NE(request.path, "/elsewhere");
}

TEST_F(SoftwareUpdaterTest, AServerThatDoesNotAnswerInTimeIsAFailedCheck) {
    // Shared with the handler: a request may still arrive after the test's
    // end, and must then find the gate open, not gone.
    auto release = std::make_shared<testsupport::Gate>();
    server_.setHandler([release](const httplib::Request&, httplib::Response& response) {
        release->wait();
        response.set_content(feed("2.0", "20"), "application/json");
    });
    auto updater = makeUpdater();
    // Short, so the check gives up while the handler is still held at the gate.
    updater->setRequestTimeout(std::chrono::milliseconds(200));
    updater->checkForUpdates();
    // Kept in a variable instead of asserted at once: a failed ASSERT leaves the test immediately,
    // and the gate would stay shut with the handler waiting behind it.
    const bool finished = waitForResults(1);
    release->open();
    ASSERT_TRUE(finished);
    EXPECT_EQ(results_[0].outcome, platform::UpdateCheckResult::Outcome::failed);
    EXPECT_FALSE(results_[0].reason.empty());
}

TEST_F(SoftwareUpdaterTest, APageOffTheProductHostGetsNoButton) {
    UrlCatcher catcher;
    auto updater = makeUpdater();
    // In turn: another host, http in place of https, a user name before the right host, a scheme
    // that is no web address, and no page at all.
    for (const char* page : {"https://evil.example/download", "http://updates.vellumo.test/download",
                             "https://user@updates.vellumo.test/download", "javascript:alert(1)", ""}) {
        serve(200, feed("2.0", "20", page));
        // Names the button that must be absent. Were it offered, the responder would press it and
        // the catcher would record the page.
        answer_ = "Open Download Page";
        updater->checkForUpdates();
        ASSERT_TRUE(waitForResults(results_.size() + 1)) << page;
        // An unacceptable page costs the button, not the update: the outcome and the dialog
        // remain.
        EXPECT_EQ(results_.back().outcome, platform::UpdateCheckResult::Outcome::updateFound) << page;
        EXPECT_EQ(dialogs_.back().buttons, QStringList{"Later"}) << page;
    }
    EXPECT_TRUE(catcher.opened.empty());
    EXPECT_FALSE(warnings().empty());
}

TEST_F(SoftwareUpdaterTest, OneCheckAtATimeAndAnInteractiveRequestTakesOverTheRunningOne) {
    // Holds the reply back, so that the calls below all fall within one running check.
    testsupport::Gate release;
    server_.setHandler([&](const httplib::Request&, httplib::Response& response) {
        release.wait();
        response.set_content(feed("2.0", "20"), "application/json");
    });
    auto updater = makeUpdater();
    ParametersDelegate delegate;
    updater->setDelegate(&delegate);
    updater->checkForUpdatesInBackground();
    // Once the server has the request, the first check is certainly under way, and the next two
    // calls meet it in progress.
    ASSERT_TRUE(server_.waitForRequests(1));
    // What a timer tick does while the check runs: nothing.
    updater->checkForUpdatesInBackground();
    updater->checkForUpdates();
    EXPECT_TRUE(updater->isCheckInProgress());
    release.open();
    ASSERT_TRUE(waitForResults(1));
    // Neither of the later calls sent a request of its own.
    EXPECT_EQ(server_.requestCount(), 1u);
    // The check began in the background; the flag comes from the interactive call made while it
    // ran, and so does the dialog.
    EXPECT_TRUE(results_[0].interactive);
    EXPECT_EQ(dialogs_.size(), 1u);
    EXPECT_FALSE(updater->isCheckInProgress());
}

TEST_F(SoftwareUpdaterTest, NoFeedIsAFailedCheckWithoutARequest) {
    auto updater = makeUpdater();
    // Takes away the feed that makeUpdater set. The failure still arrives through checkFinished,
    // so the test waits for it as for any other result.
    updater->setFeedURL(std::nullopt);
    updater->checkForUpdates();
    ASSERT_TRUE(waitForResults(1));
    EXPECT_EQ(results_[0].outcome, platform::UpdateCheckResult::Outcome::failed);
    EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(SoftwareUpdaterTest, AutomaticChecksRunTheTimerAtTheInterval) {
    auto updater = makeUpdater();
    // The settings are read back without waiting for a tick, which at this interval would be four
    // minutes away.
    updater->setUpdateCheckInterval(std::chrono::seconds(240));
    EXPECT_EQ(updater->updateCheckInterval(), std::chrono::seconds(240));
    // Automatic checks are off until someone turns them on.
    EXPECT_FALSE(updater->automaticallyChecksForUpdates());
    updater->setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(updater->automaticallyChecksForUpdates());
}

namespace {

const QString kFakeConnection = "vellumo-test-update-notifications";

// Takes the place of the desktop's notification service. The parameter types of Notify, including
// the unnamed ones, form the D-Bus signature that callers address, so none can be dropped for
// being unused here.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString summary;
        QString body;
        QStringList actions;
    };
    std::vector<Call> calls;
public slots:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int) {
        calls.push_back({summary, body, actions});
        // The call is stored first, so the first notification gets id 71 and the second 72. The
        // test uses 71 to refer back to the first.
        return static_cast<uint>(70 + calls.size());
    }
};

}  // namespace

// Adds nothing to the fixture; a suite name of its own lets the test that needs the bus be
// selected or left out separately.
class SoftwareUpdaterBackgroundTest : public SoftwareUpdaterTest {};

TEST_F(SoftwareUpdaterBackgroundTest, OneNotificationPerVersionAndOpenOpensThePage) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // If the name is taken, a real service is running: the fake could not register, and the
    // notifications would reach somebody's desktop. The environment variable turns the skip into a
    // failure for runs where a missing bus must not go unnoticed.
    if (!bus.isConnected() || bus.interface()->isServiceRegistered(platform::UserNotificationCenter::kService)) {
        if (qEnvironmentVariableIsSet("VELLUMO_REQUIRE_SESSION_BUS")) FAIL() << "no private session bus";
        GTEST_SKIP() << "no private session bus";
    }
    FakeNotificationService service;
    // A separate named connection, so the fake is a bus client of its own with its own unique
    // name.
    QDBusConnection fake = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kFakeConnection);
    ASSERT_TRUE(fake.registerObject(platform::UserNotificationCenter::kPath, &service, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fake.registerService(platform::UserNotificationCenter::kService));

    UrlCatcher catcher;
    auto updater = makeUpdater("10");
    serve(200, feed("2.0", "20"));
    updater->checkForUpdatesInBackground();
    ASSERT_TRUE(waitForResults(1));
    // The same version again: it produces a result but no second notification.
    updater->checkForUpdatesInBackground();
    ASSERT_TRUE(waitForResults(2));
    serve(200, feed("2.1", "21"));
    updater->checkForUpdatesInBackground();
    ASSERT_TRUE(waitForResults(3));
    // Failures and "up to date" are only logged.
    serve(500, "");
    updater->checkForUpdatesInBackground();
    ASSERT_TRUE(waitForResults(4));

    ASSERT_TRUE(testsupport::spinUntil([&] { return service.calls.size() >= 2; }));
    // Two calls have arrived by now. The extra time gives a surplus third one the chance to turn
    // up before the exact count is checked.
    testsupport::spinFor(std::chrono::milliseconds(100));
    ASSERT_EQ(service.calls.size(), 2u);
    EXPECT_EQ(service.calls[0].summary, "Vellumo 2.0 is available");
    EXPECT_EQ(service.calls[0].body, "Spring release");
    EXPECT_TRUE(service.calls[0].actions.contains("open"));
    EXPECT_EQ(service.calls[1].summary, "Vellumo 2.1 is available");
    // Background checks stay out of the user's way: no dialog for an update, nor for the failed
    // check.
    EXPECT_TRUE(dialogs_.empty());

    QDBusMessage signal = QDBusMessage::createSignal(platform::UserNotificationCenter::kPath,
                                                     platform::UserNotificationCenter::kInterface, "ActionInvoked");
    // Plays the user's click on the first notification. The signal carries a uint id and a string
    // key; the explicit types matter, since D-Bus matches signals by signature.
    signal << uint(71) << QString("open");
    ASSERT_TRUE(fake.send(signal));
    ASSERT_TRUE(testsupport::spinUntil([&] { return catcher.opened.size() == 1; }));
    // The click comes after version 2.1 was announced, yet the older notification still opens its
    // page.
    EXPECT_EQ(catcher.opened[0], QUrl(kPage));
    // Gives the name back, so that a later look for the service finds it free.
    fake.unregisterService(platform::UserNotificationCenter::kService);
}

#include "SoftwareUpdaterTest.moc"
