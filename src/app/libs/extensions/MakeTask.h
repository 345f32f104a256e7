#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "app/libs/extensions/TaskHandle.h"
#include "platform/core/Executor.h"

namespace vellumo {

// Starts a job at once and returns its handle. The body is a blocking
// function; it runs on a shared pool thread, or through the executor it is
// bound to (MainQueue::executor() for the main thread). It learns of
// cancellation through its stop token. Name and priority are hints (the
// background priority runs on threads of lower scheduling priority). What
// the body throws is logged as a warning and goes no further.
TaskHandle makeTask(std::function<void(std::stop_token)> body, std::optional<std::string> name = std::nullopt,
                    std::optional<TaskPriority> priority = std::nullopt, platform::Executor executor = {});
TaskHandle makeTask(std::function<void()> body, std::optional<std::string> name = std::nullopt,
                    std::optional<TaskPriority> priority = std::nullopt, platform::Executor executor = {});

// Sleeps for the given seconds, waking early when a stop is requested; false
// when it was.
bool taskSleep(double seconds, const std::stop_token& stopToken);

}  // namespace vellumo
