#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/crash/SentryBreadcrumb.h"
#include "platform/crash/SentryDsn.h"
#include "platform/crash/SentryEvent.h"
#include "platform/crash/SentryOptions.h"
#include "platform/crash/SentryScope.h"

namespace platform {

class SentryTransport;

// A client of the Sentry service: scope, breadcrumbs, events, the before-send
// hook, envelopes sent by its transport, the crash record of the previous run
// and, when asked, one session per run. Without a valid DSN it is disabled:
// it keeps nothing, sends nothing and calls no hook.
class SentryClient {
public:
    explicit SentryClient(SentryOptions options);
    ~SentryClient();  // ends the session and sends what is queued for a short while
    SentryClient(const SentryClient&) = delete;
    SentryClient& operator=(const SentryClient&) = delete;

    // Sends the report of an earlier crash and begins the session, on the
    // transport's thread; call once the client is reachable by the hook.
    void start();

    bool isEnabled() const { return transport_ != nullptr; }
    const SentryOptions& options() const { return options_; }
    // A crash record of the previous run was found at start.
    bool crashedLastRun() const { return crashedLastRun_; }

    void configureScope(const std::function<void(SentryScope&)>& change);
    void setUser(std::optional<SentryUser> user);
    void addBreadcrumb(SentryBreadcrumb breadcrumb);

    // The event id when the event was handed to the transport; nothing when it
    // was dropped (disabled, rate limited, refused by the hook, queue full).
    std::optional<std::string> captureEvent(SentryEvent event);
    std::optional<std::string> captureException(SentryException exception, SentryLevel level = SentryLevel::error);

    // Reports the run's session as ended now (at quit), not when the client goes.
    void endSession();

    // Runs the job on the transport's low-priority thread; dropped when disabled.
    void post(std::function<void()> job);
    bool flush(std::chrono::milliseconds timeout);

    std::filesystem::path crashRecordPath() const;

private:
    struct Session {
        std::string sid;
        std::chrono::system_clock::time_point started;
        int errors = 0;
    };
    std::chrono::system_clock::time_point now() const;
    void prepare(SentryEvent& event, bool fromThisRun);
    std::optional<std::string> deliver(SentryEvent event, std::function<void(bool)> done, bool fromThisRun);
    void sendPreviousRunReport();
    void sendSessionUpdate(const std::string& status, bool init);
    void finishSession();
    void refreshCrashFields();
    std::string envelopeFor(const std::optional<nlohmann::json>& event, const std::optional<nlohmann::json>& session,
                            const std::string& eventId) const;
    nlohmann::json sessionJson(const std::string& sid, std::chrono::system_clock::time_point started,
                               const std::string& status, bool init, int errors, const std::string& userId,
                               const std::string& release) const;

    SentryOptions options_;
    std::optional<SentryDsn> dsn_;
    bool crashedLastRun_ = false;
    bool ownsCrashHandlers_ = false;
    std::atomic<bool> started_{false};
    std::unique_ptr<SentryTransport> transport_;

    mutable std::mutex mutex_;  // guards the scope, the breadcrumbs and the session
    SentryScope scope_;
    std::deque<SentryBreadcrumb> breadcrumbs_;
    std::optional<Session> session_;
};

}  // namespace platform
