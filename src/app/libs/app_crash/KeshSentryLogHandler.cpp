/*
 * Turns a log line into a breadcrumb and, at level 1, also into an error event. The breadcrumb is
 * added on the logging thread before the time window is tested, so a line whose event is held back
 * still leaves its trace. The event itself is built and captured in a job handed to the
 * dispatcher.
 */
#include "app/libs/app_crash/KeshSentryLogHandler.h"

#include <string>

#include "platform/crash/SentrySDK.h"

namespace vellumo {
namespace {

constexpr std::chrono::milliseconds kEventWindow{5000};

}  // namespace

// An empty function passed for either argument is replaced by the default, so later calls need no
// test.
KeshSentryLogHandler::KeshSentryLogHandler(Clock clock, Dispatcher dispatcher)
    : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })),
      dispatcher_(dispatcher ? std::move(dispatcher) : Dispatcher([](std::function<void()> job) {
          platform::SentrySDK::dispatchLowPriority(std::move(job));
      })) {}

void KeshSentryLogHandler::logLevel(std::uint8_t level, const char* file, const char*, std::int64_t line,
                                    std::optional<std::string_view>, std::string_view message) {
    // By equality: the other levels (7, 15, 63, 127, ...) make nothing, cheaply.
    platform::SentryLevel crumbLevel;
    switch (level) {
        case 1: crumbLevel = platform::SentryLevel::error; break;
        case 3: crumbLevel = platform::SentryLevel::warning; break;
        case 31: crumbLevel = platform::SentryLevel::info; break;
        default: return;
    }
    // A null file becomes an empty path, as building a std::string from a null pointer is
    // undefined.
    const std::string path = file ? file : "";
    const std::string lineText = std::to_string(line);
    platform::SentryBreadcrumb crumb;
    crumb.level = crumbLevel;
    crumb.category = "log";
    crumb.data = {{"message", std::string(message)}, {"file", "<" + path + ":" + lineText + ">"}};
    platform::SentrySDK::addBreadcrumb(std::move(crumb));

    if (level != 1) return;
    const auto now = clock_();
    {
        std::lock_guard guard(lock_);
        // The bound is inclusive: after an event at 10.000 s, an error at 15.000 s is dropped and
        // one at 15.001 s passes. A dropped line leaves the stored time alone, so a steady stream
        // of errors can't postpone the next event forever.
        if (lastErrorEventTime_ && now - *lastErrorEventTime_ <= kEventWindow) return;
        lastErrorEventTime_ = now;
    }
    // The job owns copies because the message view may not outlive this call. The lock is already
    // released, so a dispatcher that runs the job at once can log again without deadlock.
    dispatcher_([text = std::string(message), where = path + ":" + lineText] {
        platform::SentryEvent event;
        event.level = platform::SentryLevel::error;
        if (!text.empty()) event.message = text;
        event.extra = {{"file", where}};
        platform::SentrySDK::captureEvent(std::move(event));
    });
}

}  // namespace vellumo
