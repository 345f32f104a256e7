#pragma once

#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/crash/SentryEvent.h"
#include "platform/crash/SentryOptions.h"

class QAbstractButton;
class QMessageBox;

namespace vellumo {

class KeshSentryLogHandler;

// Crash reporting for the process: the first launch and the anonymous user
// id, the crash client started with fixed options, every outgoing event
// filtered so that each problem text is sent once per run and followed by an
// alert that offers the support form, and the system facts of support requests.
class KeshManager {
public:
    static KeshManager& sharedManager();

    // Once per process, on the main thread, early in start-up. An empty DSN
    // runs the configuration with a client that sends nothing.
    void configureWithSentryDSN(const std::string& dsn, std::optional<std::string> projectURLString,
                                std::optional<std::map<std::string, std::string>> tags);

    std::string userID();
    bool didCrashLastTime() const;
    std::string releaseID() const;
    std::string environmentID() const { return "linux"; }

    // Queues the alert on the main queue and returns at once.
    void askUserConsentWithMessage(const std::string& message);

    std::string systemMachine() const;
    long long systemPhysicalMemoryInGB() const;
    std::string runningApplicationsBundleIdentifiers() const;
    // The programs this user runs, each executable once, in process order,
    // with the start time in UTC ("yyyy-MM-dd HH:mm:ss +0000") when known.
    struct RunningProgram {
        std::string executable;  // absolute path
        std::optional<std::string> started;
    };
    std::vector<RunningProgram> runningPrograms() const;
    std::map<std::string, std::string>& enrichSupportInfo(std::map<std::string, std::string>& info);

    // Ends the process at once by a crash (a test hook that nothing calls).
    [[noreturn]] static void crash();

    // For tests: answers the alert instead of a user (the button to click, or
    // none to close it); the clock of the log handler and the client; a last
    // word on the client's options; and a fresh state for another configuration.
    using AlertResponder = std::function<QAbstractButton*(QMessageBox&)>;
    void setAlertResponderForTesting(AlertResponder responder);
    void setClockForTesting(platform::SentryClock clock);
    void setOptionsHookForTesting(std::function<void(platform::SentryOptions&)> hook);
    void resetForTesting();

private:
    KeshManager() = default;
    KeshManager(const KeshManager&) = delete;
    KeshManager& operator=(const KeshManager&) = delete;

    std::optional<platform::SentryEvent> beforeSend(platform::SentryEvent event);
    void showNextAlert();
    void runConsentAlert(const std::string& message);

    mutable std::mutex mutex_;  // guards the fields below
    std::optional<std::string> userID_;
    bool didCrashLastTime_ = false;
    std::optional<std::string> projectURLString_;
    std::optional<std::set<std::string>> seenProblems_;
    std::shared_ptr<KeshSentryLogHandler> logHandler_;
    platform::SentryClock clock_;
    std::function<void(platform::SentryOptions&)> optionsHook_;
    AlertResponder alertResponder_;

    // Main thread only: one alert at a time, as a modal alert holds back the
    // main queue's other work.
    std::deque<std::string> pendingAlerts_;
    bool alertShowing_ = false;
    bool quitHooked_ = false;
};

}  // namespace vellumo
