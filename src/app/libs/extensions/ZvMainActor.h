#pragma once

#include <cstdlib>
#include <optional>
#include <type_traits>
#include <utility>

#include "app/libs/logging_common/Log.h"
#include "platform/core/MainQueue.h"

namespace vellumo {

// Runs the function on the main thread and returns its result: at once when
// called there, else through the main queue while the caller waits.
template <typename F>
auto zvMainActor(F&& function) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (platform::MainQueue::isMainThread()) return function();
    if constexpr (std::is_void_v<R>) {
        platform::MainQueue::sync([&] { function(); });
    } else {
        std::optional<R> result;
        platform::MainQueue::sync([&] { result.emplace(function()); });
        return std::move(*result);
    }
}

// Runs the function at once; calling it off the main thread is a programming
// error that stops the process.
template <typename F>
auto zvMainActorAssumeIsolated(F&& function) -> std::invoke_result_t<F&> {
    if (!platform::MainQueue::isMainThread()) {
        log().error("zvMainActorAssumeIsolated called off the main thread");
        std::abort();
    }
    return function();
}

}  // namespace vellumo
