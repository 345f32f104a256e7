/*
 * Brings the shared crash manager into a known state before each test and scans the collected
 * output afterwards. SetUp resets the manager, then installs the clock, the options hook, the
 * alert responder and the two log collectors. A test calls configure(), usually with dsn(),
 * triggers something, and calls settle() before it reads sentEvents() or alerts. TearDown resets
 * the manager again and fails the test if any collected line contains the key or the full DSN.
 */
#pragma once

// What the crash-glue tests share: a real service on 127.0.0.1, a clock moved
// by hand, every log line and system-log line of the test collected, and an
// alert answered by the test instead of a user.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <mutex>

#include "app/libs/app_crash/KeshAppDelegate.h"
#include "app/libs/app_crash/KeshManager.h"
#include "kits/keshkit/KeshLog.h"
#include "kits/keshkit/KeshLogHandler.h"
#include "platform/core/BundleInfo.h"
#include "platform/core/LocalizedString.h"
#include "platform/crash/EnvelopeReader.h"
#include "platform/crash/SentrySDK.h"
#include "support/EventLoop.h"
#include "support/LocalHttpServer.h"

namespace crashglue {

// Forms the user part of dsn() and is also the text TearDown searches the logs for.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

struct Line {
    std::uint8_t level;
    std::string file;
    std::string message;
};

class LineCollector final : public keshkit::KeshLogHandler {
public:
    void logLevel(std::uint8_t level, const char* file, const char*, std::int64_t, std::optional<std::string_view>,
                  std::string_view message) override {
        std::lock_guard lock(mutex);
        // The view is copied into a string, since it need not outlive the call; a null file name
        // is stored as an empty string.
        lines.push_back(Line{level, file ? file : "", std::string(message)});
    }
    void flush() override {}
    // Returns a copy made under the lock, so callers can loop over it while other threads go on
    // logging.
    std::vector<Line> snapshot() {
        std::lock_guard lock(mutex);
        return lines;
    }
    std::mutex mutex;
    std::vector<Line> lines;
};

// Global because Qt takes a plain function pointer as message handler, which cannot carry a
// fixture. The lines therefore survive from test to test until SetUp clears them.
inline std::mutex systemLogMutex;
inline std::vector<std::string> systemLogLines;

inline void collectSystemLog(QtMsgType, const QMessageLogContext&, const QString& text) {
    std::lock_guard lock(systemLogMutex);
    systemLogLines.push_back(text.toStdString());
}

struct Alert {
    QString text;
    QString informativeText;
    QStringList buttons;  // sorted
};

// A delegate with the support actions named by the flags.
class SupportDelegate : public QObject {
    Q_OBJECT
public:
    int afterCrashCalls = 0;
    int plainCalls = 0;
public slots:
    void doShowSupportFormAfterCrash(QObject*) { ++afterCrashCalls; }
    void doShowSupportForm(QObject*) { ++plainCalls; }
};

// Has no slot for the form after a crash, so a test can see what happens when a delegate offers
// the plain action alone.
class PlainSupportDelegate : public QObject {
    Q_OBJECT
public:
    int plainCalls = 0;
public slots:
    void doShowSupportForm(QObject*) { ++plainCalls; }
};

class Fixture : public ::testing::Test {
protected:
    testsupport::LocalHttpServer server;
    QTemporaryDir records;
    // Milliseconds since the epoch of system_clock. The clock function shares ownership, so it
    // stays valid even if it outlives the fixture, and the atomic allows reads from other threads.
    std::shared_ptr<std::atomic<std::int64_t>> millis = std::make_shared<std::atomic<std::int64_t>>(1'766'000'000'000);
    std::shared_ptr<LineCollector> lines = std::make_shared<LineCollector>();
    std::vector<Alert> alerts;
    // Which button the "user" clicks, by its text; empty: the alert is closed.
    QString clickButton;

    vellumo::KeshManager& manager() { return vellumo::KeshManager::sharedManager(); }

    std::string dsn() const { return "http://" + std::string(kKey) + "@127.0.0.1:" + std::to_string(server.port()) + "/42"; }

    void SetUp() override {
        // Comes first so that nothing configured by an earlier test is mixed with the hooks set
        // below.
        manager().resetForTesting();
        auto clock = millis;
        manager().setClockForTesting(
            [clock] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(clock->load())); });
        manager().setOptionsHookForTesting([this](platform::SentryOptions& options) {
            // Crash records go to the temporary folder of this test, and the process keeps its own
            // crash handlers.
            options.crashRecordFolder = records.path().toStdString();
            options.installCrashHandlers = false;
        });
        manager().setAlertResponderForTesting([this](QMessageBox& box) -> QAbstractButton* {
            Alert alert{box.text(), box.informativeText(), {}};
            QAbstractButton* clicked = nullptr;
            for (QAbstractButton* button : box.buttons()) {
                alert.buttons << button->text();
                // The loop goes on after a match because it also gathers every label. With
                // clickButton empty, nothing is clicked and null is returned.
                if (!clickButton.isEmpty() && button->text() == clickButton) clicked = button;
            }
            // Sorting frees the tests from the order in which the box lists its buttons.
            alert.buttons.sort();
            alerts.push_back(alert);
            return clicked;
        });
        keshkit::KeshLog::sharedObject().addLogHandler(lines);
        {
            std::lock_guard lock(systemLogMutex);
            systemLogLines.clear();
        }
        qInstallMessageHandler(collectSystemLog);
    }

    void TearDown() override {
        // Runs while both collectors are still installed, so lines logged during the reset are
        // scanned too.
        manager().resetForTesting();
        // Null brings back Qt's default message handler.
        qInstallMessageHandler(nullptr);
        keshkit::KeshLog::sharedObject().removeLogHandler(lines);
        vellumo::KeshAppDelegate::setApplicationDelegate(nullptr);
        // No line of the run names the key or the service address it belongs to.
        std::vector<std::string> all;
        for (const auto& line : lines->snapshot()) all.push_back(line.message);
        {
            std::lock_guard lock(systemLogMutex);
            all.insert(all.end(), systemLogLines.begin(), systemLogLines.end());
        }
        for (const auto& text : all) {
            EXPECT_EQ(text.find(kKey), std::string::npos) << text;
            EXPECT_EQ(text.find(dsn()), std::string::npos) << text;
        }
    }

    void configure(const std::string& withDsn, std::optional<std::string> url = std::nullopt,
                   std::map<std::string, std::string> tags = {}) {
        manager().configureWithSentryDSN(withDsn, std::move(url), std::move(tags));
    }

    // Moves the manager's time without waiting: advance(std::chrono::seconds(2)) adds 2000.
    void advance(std::chrono::milliseconds by) { *millis += by.count(); }

    // Lets the client send what it has and the main queue show its alerts.
    void settle() {
        ASSERT_TRUE(platform::SentrySDK::flush(std::chrono::seconds(10)));
        // Several passes, so that an event posted while handling another one still gets its turn.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    std::vector<nlohmann::json> sentEvents() const {
        std::vector<nlohmann::json> events;
        for (const auto& request : server.requests()) {
            auto envelope = testsupport::readEnvelope(request.body);
            // Envelopes without an event item are skipped, so the result can be shorter than the
            // list of requests.
            if (const auto* item = envelope.item("event")) events.push_back(item->payload);
        }
        return events;
    }

    bool sawLine(const std::string& message) {
        for (const auto& line : lines->snapshot()) {
            // The whole message has to be equal; a partial match does not count.
            if (line.message == message) return true;
        }
        return false;
    }

    // Looks the text up as the localized string of the "KeshManager" table, so tests need not
    // spell out the wording.
    static QString managerText(const char* key) { return platform::lc(key, "KeshManager"); }
};

}  // namespace crashglue
