#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "kits/keshkit/KeshLogHandler.h"

namespace vellumo {

// An extra sink of KeshLog: error, warning and info lines become breadcrumbs
// of the crash client, and error lines become error events, at most one every
// 5 seconds counted from the last event dispatched.
class KeshSentryLogHandler final : public keshkit::KeshLogHandler {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using Dispatcher = std::function<void(std::function<void()>)>;

    // The clock and the low-priority queue can be replaced by tests.
    explicit KeshSentryLogHandler(Clock clock = {}, Dispatcher dispatcher = {});

    void logLevel(std::uint8_t level, const char* file, const char* function, std::int64_t line,
                  std::optional<std::string_view> context, std::string_view message) override;
    void flush() override {}

private:
    const Clock clock_;
    const Dispatcher dispatcher_;
    std::optional<std::chrono::system_clock::time_point> lastErrorEventTime_;
    std::mutex lock_;  // guards lastErrorEventTime_
};

}  // namespace vellumo
