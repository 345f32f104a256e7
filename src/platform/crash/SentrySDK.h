#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/crash/SentryClient.h"

namespace platform {

// The process-wide client, started once by the application. Before start and
// after close every call does nothing.
class SentrySDK {
public:
    static void start(const std::function<void(SentryOptions&)>& configure);
    static void close();
    static std::shared_ptr<SentryClient> currentClient();

    static void endSession();
    static bool isEnabled();
    static bool crashedLastRun();
    static void setUser(std::optional<SentryUser> user);
    static void configureScope(const std::function<void(SentryScope&)>& change);
    static void addBreadcrumb(SentryBreadcrumb breadcrumb);
    static std::optional<std::string> captureEvent(SentryEvent event);
    static std::optional<std::string> captureException(SentryException exception);
    // Runs the job on the client's low-priority thread.
    static void dispatchLowPriority(std::function<void()> job);
    static bool flush(std::chrono::milliseconds timeout);
    // Ends the process at once by SIGSEGV, leaving a crash record: a test hook.
    [[noreturn]] static void crash();
};

}  // namespace platform
