/*
 * Starts crash reporting against a local server and follows log lines, exceptions and an earlier
 * crash to the events sent, the alerts shown and the support information. Most tests call
 * configure, raise a problem, let settle finish the pending work and then read the server's
 * requests and the recorded alerts. The clock is moved with advance, so time limits are tested
 * without waiting. The manager, the log and the user defaults are shared objects, so a second
 * start within a test needs resetForTesting first.
 */
#include <QTimer>

#include <signal.h>

#include <regex>
#include <stdexcept>

#include "CrashGlueFixture.h"
#include "platform/core/UserDefaults.h"
#include "platform/crash/CrashRecorder.h"

using namespace crashglue;
using nlohmann::json;
using platform::UserDefaults;

namespace {

class KeshManagerTest : public Fixture {};

// Drops everything but the text and keeps the order, so that the block of start lines can be
// checked by position.
std::vector<std::string> messagesFrom(const std::vector<Line>& lines) {
    std::vector<std::string> messages;
    for (const auto& line : lines) messages.push_back(line.message);
    return messages;
}

}  // namespace

TEST_F(KeshManagerTest, ConfigurationWritesTheStartLinesAndKeepsTheUserID) {
    auto& defaults = UserDefaults::standardUserDefaults();
    // Both entries are removed first, so the values found later must have been made by this start.
    defaults.removeObject("AppUserID");
    defaults.removeObject("AppFirstLaunch");
    configure(dsn(), "https://sentry.example/organizations/o/issues/?project=42");

    const std::string id = manager().userID();
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(defaults.stringForKey("AppUserID").value_or(""), id);
    // Written through to the file, not only held in memory.
    UserDefaults fresh(platform::mainBundleInfo().identifier);
    // A second object for the same identifier reads the stored file, so an id that was set but not
    // yet written would be missing here.
    EXPECT_EQ(fresh.stringForKey("AppUserID").value_or(""), id);
    // Expects UTC time to the second with a closing "Z", as in 2024-01-31T08:05:09Z.
    EXPECT_TRUE(std::regex_match(defaults.stringForKey("AppFirstLaunch").value_or(""),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));

    auto messages = messagesFrom(lines->snapshot());
    auto start = std::find(messages.begin(), messages.end(), "Vellumo app started");
    ASSERT_NE(start, messages.end());
    // The checks below read start[1] to start[6], so seven lines must exist from the first one on.
    ASSERT_GE(messages.end() - start, 7);
    EXPECT_EQ(start[1], "  Release:   de.marrowin.Vellumo@1.0+1");
    EXPECT_EQ(start[2], "  ID:        " + id);
    EXPECT_TRUE(start[3].starts_with("  Machine:   ")) << start[3];
    EXPECT_TRUE(start[4].starts_with("  OS:        ")) << start[4];
    EXPECT_TRUE(std::regex_match(start[5], std::regex(R"(  Memory:    \d+(\.\d+)? [KMGT]?B)"))) << start[5];
    EXPECT_TRUE(std::regex_match(start[6], std::regex(R"(  CPUs:      \d+)"))) << start[6];
    // Tested against the last message, so no line may be logged after this one during the start.
    EXPECT_TRUE(messages.back().starts_with("Sentry setup complete. Learn more about crash reporting and bug tracking at "));
    EXPECT_FALSE(sawLine("Replace QApplication by KeshApplication in the program's main"));
    EXPECT_FALSE(sawLine("Did crash last time"));
    {
        // The braces end the lock before configure runs again below, since a start writes to this
        // same list.
        std::lock_guard lock(systemLogMutex);
        EXPECT_NE(std::find(systemLogLines.begin(), systemLogLines.end(),
                            "Vellumo app started: releaseName=de.marrowin.Vellumo@1.0+1 userID=" + id),
                  systemLogLines.end());
    }

    // The next start finds the same id; a stored one is taken as it is.
    manager().resetForTesting();
    // Nothing is removed from the defaults before this start, so it must find the stored id and
    // not make a new one.
    configure(dsn());
    EXPECT_EQ(manager().userID(), id);
    manager().resetForTesting();
    // The stored text is not checked for any format: "stored-id-1" is used unchanged.
    defaults.setString("AppUserID", "stored-id-1");
    configure(dsn());
    EXPECT_EQ(manager().userID(), "stored-id-1");
}

TEST_F(KeshManagerTest, AnErrorLineIsSentAsAnEventOnceAndFollowedByOneAlert) {
    configure(dsn(), std::nullopt, {{"edition", "test"}});
    keshkit::KeshLog::sharedObject().error("Disk full");
    // Has to stay directly below the error call, because it takes that call's line number from its
    // own, less one.
    const int errorLine = __LINE__ - 1;
    settle();
    advance(std::chrono::seconds(30));  // outside the 5-second window: only the de-duplication holds it back
    keshkit::KeshLog::sharedObject().error("Disk full");
    settle();

    auto events = sentEvents();
    // The same text came twice, 30 seconds apart, and gives one event; the later checks on the log
    // show that the second was recognized and dropped.
    ASSERT_EQ(events.size(), 1u);
    const json& event = events[0];
    EXPECT_EQ(event["level"], "error");
    EXPECT_EQ(event["message"]["formatted"], "Disk full");
    // The file entry joins path and line with a colon, as the log call recorded them.
    EXPECT_EQ(event["extra"]["file"], std::string(__FILE__) + ":" + std::to_string(errorLine));
    EXPECT_EQ(event["release"], "de.marrowin.Vellumo@1.0+1");
    EXPECT_EQ(event["environment"], "linux");
    EXPECT_EQ(event["user"]["id"], manager().userID());
    EXPECT_EQ(event["tags"], json({{"edition", "test"}}));
    EXPECT_TRUE(sawLine("Do not send, already seen"));
    EXPECT_TRUE(sawLine("Will send bug report with eventId=" + event["event_id"].get<std::string>()));

    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].text, managerText("support.titleError"));
    EXPECT_EQ(alerts[0].informativeText, managerText("support.infoError") + "Disk full");
    std::lock_guard lock(systemLogMutex);
    // The count is 2 although one event is sent: this line is written before the de-duplication
    // decides, so it appears for the dropped event too.
    EXPECT_EQ(std::count(systemLogLines.begin(), systemLogLines.end(), "Sentry to send: Disk full"), 2);
}

TEST_F(KeshManagerTest, ErrorLinesBecomeEventsAtMostOncePerFiveSecondsAndLinesBecomeBreadcrumbs) {
    configure(dsn());
    auto& log = keshkit::KeshLog::sharedObject();
    // Fixes path and line for these calls, so that breadcrumbs from this test can later be told
    // from those of the program's own lines.
    auto line = [&](std::uint8_t level, const char* message) { log.logLevel(level, "src/Some.cpp", "f", 7, std::nullopt, message); };
    line(1, "E at 0 s");
    line(3, "a warning");
    line(31, "an info");
    // These levels have no breadcrumb counterpart; their text "unmapped" must be missing from the
    // expected list below.
    for (std::uint8_t level : {7, 15, 63, 127}) line(level, "unmapped");
    advance(std::chrono::seconds(3));
    line(1, "E at 3 s");
    advance(std::chrono::seconds(2));
    // Exactly five seconds after the first event is still too early; the gap has to be longer than
    // that.
    line(1, "E at 5.0 s");
    advance(std::chrono::milliseconds(100));
    line(1, "E at 5.1 s");
    settle();

    auto events = sentEvents();
    // Of the errors at 0, 3, 5.0 and 5.1 seconds, the first and the last are sent. The held-back
    // ones do not restart the window, or the line at 5.1 would come only 0.1 seconds after its
    // predecessor and be dropped too.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["message"]["formatted"], "E at 0 s");
    EXPECT_EQ(events[1]["message"]["formatted"], "E at 5.1 s");
    EXPECT_EQ(events[1]["extra"]["file"], "src/Some.cpp:7");

    std::vector<std::pair<std::string, std::string>> crumbs;  // message, level
    for (const auto& crumb : events[1]["breadcrumbs"]["values"]) {
        EXPECT_EQ(crumb["category"], "log");
        const std::string message = crumb["data"]["message"];
        // Keeps the crumbs with this test's path and line; the manager's own log lines leave
        // crumbs as well.
        if (crumb["data"]["file"] == "<src/Some.cpp:7>") crumbs.emplace_back(message, crumb["level"]);
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"E at 0 s", "error"}, {"a warning", "warning"}, {"an info", "info"},
        {"E at 3 s", "error"}, {"E at 5.0 s", "error"}, {"E at 5.1 s", "error"}};
    // Held-back errors still become breadcrumbs, and the last entry is the event's own line, so
    // the crumb has to be added before the event is captured.
    EXPECT_EQ(crumbs, expected);

    // A line without a source path.
    advance(std::chrono::seconds(10));
    // A null path must be accepted and counts as empty, which leaves ":12" in the event and
    // "<:12>" in the crumb.
    log.logLevel(1, nullptr, "f", 12, std::nullopt, "no path");
    settle();
    events = sentEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2]["extra"]["file"], ":12");
    EXPECT_EQ(events[2]["breadcrumbs"]["values"].back()["data"]["file"], "<:12>");
}

TEST_F(KeshManagerTest, TheAlertOffersTheSupportFormOnlyWhenTheDelegateHasIt) {
    SupportDelegate both;
    PlainSupportDelegate plainOnly;
    QObject neither;
    struct Case {
        const char* what;
        QObject* delegate;
        QStringList buttons;
        QString click;
    };
    const QStringList withForm = QStringList{managerText("support.buttonOkWithComment"), managerText("support.buttonOk"),
                                             platform::lc("Cancel")};
    const QStringList withoutForm = QStringList{managerText("support.buttonOk"), platform::lc("Cancel")};
    // The form button is offered if the delegate has either action. A delegate with neither gets
    // the plain confirmation and Cancel.
    const Case cases[] = {
        {"both actions", &both, withForm, managerText("support.buttonOkWithComment")},
        {"the plain action", &plainOnly, withForm, managerText("support.buttonOkWithComment")},
        {"no action", &neither, withoutForm, managerText("support.buttonOk")},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager().resetForTesting();
        alerts.clear();
        vellumo::KeshAppDelegate::setApplicationDelegate(c.delegate);
        clickButton = c.click;
        configure(dsn());
        // Moves the clock past the five-second limit, so an event of the round before cannot hold
        // this one back.
        advance(std::chrono::seconds(10));
        // Each round has its own text, "problem 1" to "problem 3", so the de-duplication cannot
        // swallow one.
        keshkit::KeshLog::sharedObject().error("problem " + std::to_string(++round));
        settle();
        ASSERT_EQ(alerts.size(), 1u);
        QStringList expected = c.buttons;
        expected.sort();
        EXPECT_EQ(alerts[0].buttons, expected);
    }
    // The support action comes in a later turn of the main queue.
    EXPECT_EQ(both.afterCrashCalls, 1);
    // With both actions present the one for the time after a crash is preferred and the plain one
    // is not called; it is called where it is the only one.
    EXPECT_EQ(both.plainCalls, 0);
    EXPECT_EQ(plainOnly.plainCalls, 1);
}

TEST_F(KeshManagerTest, CancelOpensNothing) {
    SupportDelegate delegate;
    vellumo::KeshAppDelegate::setApplicationDelegate(&delegate);
    clickButton = platform::lc("Cancel");
    configure(dsn());
    keshkit::KeshLog::sharedObject().error("cancelled problem");
    settle();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(delegate.afterCrashCalls + delegate.plainCalls, 0);
    EXPECT_EQ(sentEvents().size(), 1u);  // the answer does not gate the report
}

TEST_F(KeshManagerTest, ACrashOfThePreviousRunIsReportedAtStart) {
    const auto record = std::filesystem::path(records.path().toStdString()) / "de.marrowin.Vellumo.crash";
    // Builds the state a crashed run leaves behind: install sets the path and the release,
    // writeRecord stores a SIGSEGV without the process dying, and uninstall frees the recorder for
    // configure.
    ASSERT_TRUE(platform::CrashRecorder::install(record, "release=de.marrowin.Vellumo@0.9+1\n"));
    platform::CrashRecorder::writeRecord(SIGSEGV, nullptr);
    platform::CrashRecorder::uninstall();

    configure(dsn());
    EXPECT_TRUE(manager().didCrashLastTime());
    EXPECT_TRUE(sawLine("Did crash last time"));
    // No error is logged here; the start alone has to send the report.
    ASSERT_TRUE(server.waitForRequests(1));
    settle();
    auto events = sentEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["level"], "fatal");
    EXPECT_EQ(events[0]["exception"]["values"][0]["type"], "SIGSEGV");
    // The release is the one stored in the record, 0.9+1, and not the running 1.0+1, so the crash
    // is counted for the version that had it.
    EXPECT_EQ(events[0]["release"], "de.marrowin.Vellumo@0.9+1");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].informativeText, managerText("support.infoError") + "Vellumo crashed in the previous run");

    // A later event without a message shares the text and is not sent again.
    platform::SentrySDK::captureException(platform::SentryException{"std::logic_error", "later"});
    settle();
    // Still one event and one alert, though the exception is of another type: without a message,
    // the comparison falls back on a text that both share.
    EXPECT_EQ(sentEvents().size(), 1u);
    EXPECT_EQ(alerts.size(), 1u);
}

TEST_F(KeshManagerTest, AnExceptionLeavingAnEventHandlerIsReportedAndTheApplicationGoesOn) {
    configure(dsn());
    // The throw happens while the event loop delivers the timer, so it has to be caught around
    // event delivery; otherwise it would leave the loop and end the test.
    QTimer::singleShot(0, [] { throw std::runtime_error("boom in a handler"); });
    ASSERT_TRUE(testsupport::spinUntil([&] { return sawLine("Uncatched exception: std::runtime_error: boom in a handler"); }));
    settle();
    auto events = sentEvents();
    ASSERT_EQ(events.size(), 1u);
    const json& exception = events[0]["exception"]["values"][0];
    EXPECT_EQ(exception["type"], "std::runtime_error");
    EXPECT_EQ(exception["value"], "boom in a handler");
    // The exception is marked as unhandled although the program goes on, because no code of the
    // handler caught it.
    EXPECT_EQ(exception["mechanism"]["handled"], false);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].informativeText, managerText("support.infoError") + managerText("An error occured"));

    bool stillRunning = false;
    // A second timer shows that the event loop still delivers events after the exception.
    QTimer::singleShot(0, [&] { stillRunning = true; });
    EXPECT_TRUE(testsupport::spinUntil([&] { return stillRunning; }));
}

TEST_F(KeshManagerTest, WithoutADSNStartUpGoesOnAndNothingIsSent) {
    UserDefaults::standardUserDefaults().removeObject("AppUserID");
    configure("");
    // The user id is made even when no reports can be sent, since other parts, such as the support
    // information, use it.
    EXPECT_FALSE(manager().userID().empty());
    EXPECT_TRUE(sawLine("Sentry setup complete. Learn more about crash reporting and bug tracking at https://sentry.io"));
    keshkit::KeshLog::sharedObject().error("nobody hears this");
    settle();
    EXPECT_EQ(server.requestCount(), 0u);
    // Without a DSN the error line leads neither to a request nor to an alert.
    EXPECT_TRUE(alerts.empty());
}

TEST_F(KeshManagerTest, SupportInformationNamesTheUserAndTheSystem) {
    configure(dsn(), "https://sentry.example/organizations/o/issues/?project=42");
    std::map<std::string, std::string> info{{"Earlier", "kept"}};
    auto& result = manager().enrichSupportInfo(info);
    // The result is the caller's own map, extended in place, so "Earlier" must survive.
    EXPECT_EQ(&result, &info);
    const std::string id = manager().userID();
    EXPECT_EQ(info["Earlier"], "kept");
    // The project address already has a "?", so the query is joined with "&"; "%3A" is the encoded
    // colon of "user:id:" before the id.
    EXPECT_EQ(info["App Sentry User URL"],
              "https://sentry.example/organizations/o/issues/?project=42&query=user%3Aid%3A" + id);
    EXPECT_EQ(info["App User UID"], id);
    EXPECT_TRUE(std::regex_match(info["Hardware Memory"], std::regex(R"(\d+ GB)"))) << info["Hardware Memory"];
    EXPECT_EQ(info["Hardware Memory"], std::to_string(manager().systemPhysicalMemoryInGB()) + " GB");
    // This test program is one of the running programs.
    EXPECT_NE(info["XX Running Apps"].find("app_crash_tests (null) | "), std::string::npos) << info["XX Running Apps"];
    EXPECT_FALSE(manager().systemMachine().empty());

    manager().resetForTesting();
    configure(dsn());
    std::map<std::string, std::string> withoutProject;
    manager().enrichSupportInfo(withoutProject);
    // Without a project address the entry is left out altogether and not added empty.
    EXPECT_EQ(withoutProject.count("App Sentry User URL"), 0u);
}

namespace {

// Supplies the settings by overriding the getters, so the test can see them travel from the
// delegate into the manager with no call to configure.
class ConfiguredDelegate : public vellumo::KeshAppDelegate {
public:
    std::string dsnValue;
    std::string sentryDNS() const override { return dsnValue; }
    std::string sentryURL() const override { return "https://sentry.example/issues/?project=42"; }
    std::map<std::string, std::string> sentryTags() const override { return {{"from", "delegate"}}; }
};

}  // namespace

TEST_F(KeshManagerTest, TheDelegateStartsCrashReportingWithItsSettings) {
    ConfiguredDelegate delegate;
    delegate.dsnValue = dsn();
    // init registers the delegate as the application's and starts reporting from its getters, so
    // dsnValue has to be set before.
    delegate.init();
    EXPECT_EQ(vellumo::KeshAppDelegate::applicationDelegate(), &delegate);
    EXPECT_TRUE(platform::SentrySDK::isEnabled());

    keshkit::KeshLog::sharedObject().error("seen through the delegate's settings");
    settle();
    auto events = sentEvents();
    ASSERT_EQ(events.size(), 1u);
    // The tag and the address below can have come only from the overridden getters, as the test
    // passes them nowhere else.
    EXPECT_EQ(events[0]["tags"], json({{"from", "delegate"}}));
    std::map<std::string, std::string> info;
    manager().enrichSupportInfo(info);
    EXPECT_EQ(info["App Sentry User URL"], "https://sentry.example/issues/?project=42&query=user%3Aid%3A" + manager().userID());
}
