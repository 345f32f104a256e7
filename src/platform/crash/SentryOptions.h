#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/crash/SentryEvent.h"

namespace platform {

class HttpClient;

using SentryClock = std::function<std::chrono::system_clock::time_point()>;
// Returns the event to send it (changed or not) or nothing to drop it. Runs on
// the capturing thread.
using SentryBeforeSend = std::function<std::optional<SentryEvent>(SentryEvent)>;

struct SentryOptions {
    std::string dsn;  // empty or not valid: the client sends nothing
    std::string releaseName;
    std::string environment;
    SentryBeforeSend beforeSend;
    bool enableAutoSessionTracking = false;  // a session per run, its end or crash reported
    bool debug = false;  // more log lines about what the client does
    bool sendDefaultPii = false;  // never set: the client sends no personal data of its own
    std::size_t maxBreadcrumbs = 100;

    // Features of bigger clients that this one does not have; the settings are
    // kept so that a configuration can state them, and only "off" is honoured.
    bool enableCoreDataTracing = false;
    bool enableAutoPerformanceTracing = false;
    bool enableGraphQLOperationTracking = false;
    bool enableFileIOTracing = false;
    bool enableNetworkTracking = false;
    bool enableNetworkBreadcrumbs = false;
    bool enableSwizzling = false;
    bool enableAutoBreadcrumbTracking = false;
    bool enableMetricKit = false;
    bool enableTimeToFullDisplayTracing = false;
    bool enableAppHangTracking = false;
    double tracesSampleRate = 0;

    // Fatal signals and std::terminate leave a record here, sent at the next
    // start. Empty: $XDG_STATE_HOME/vellumo/crash.
    std::filesystem::path crashRecordFolder;
    bool installCrashHandlers = true;
    // The most envelopes waiting to be sent; more are dropped.
    std::size_t maxQueuedEnvelopes = 30;
    std::chrono::milliseconds requestTimeout{30000};
    SentryClock clock;  // the system clock unless set; tests move time by hand
    HttpClient* httpClient = nullptr;  // the shared client unless set
};

}  // namespace platform
