/*
 * Starts a body on a worker pool or a given executor and returns a handle to a state that the job
 * shares. Both own the state, so the job can still mark its end after the handle is gone. Stopping
 * is cooperative: the job looks at the token once before the body starts, and from then on the
 * body has to watch it, for instance through taskSleep.
 */
#include "app/libs/extensions/MakeTask.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <memory>

#include "app/libs/logging_common/Log.h"
#include "platform/core/WorkerPool.h"

namespace vellumo {
namespace {

// An absent priority compares unequal to background and so gets the shared pool.
platform::WorkerPool& poolFor(const std::optional<TaskPriority>& priority) {
    if (priority == TaskPriority::background) return platform::WorkerPool::background();
    return platform::WorkerPool::shared();
}

}  // namespace

TaskHandle makeTask(std::function<void(std::stop_token)> body, std::optional<std::string> name,
                    std::optional<TaskPriority> priority, platform::Executor executor) {
    auto state = std::make_shared<TaskHandle::State>();
    state->name = std::move(name);
    state->priority = priority;
    auto job = [state, body = std::move(body)]() mutable {
        std::stop_token token = state->stop.get_token();
        // A stop requested while the job is queued skips the body, yet the end is still marked
        // below, so waiters are released.
        if (!token.stop_requested() && body) {
            try {
                body(token);
            } catch (const std::exception& error) {
                log().warning(std::string("Task '") + state->name.value_or("") + "' failed: " + error.what());
            } catch (...) {
                log().warning(std::string("Task '") + state->name.value_or("") + "' failed");
            }
        }
        body = nullptr;  // what the body holds goes before anyone is told it ended
        // Setting the flag under the mutex keeps a waiter from missing the notification between
        // its test and its sleep.
        std::lock_guard lock(state->mutex);
        state->finished = true;
        state->ended.notify_all();
    };
    if (executor) {
        executor(std::move(job));
    } else {
        poolFor(priority).submit(std::move(job));
    }
    return TaskHandle(std::move(state));
}

bool taskSleep(double seconds, const std::stop_token& stopToken) {
    // Nothing else can reach these locals and the predicate stays false, so the wait ends by
    // timeout or by a stop. Zero, negative and NaN seconds all become 0; 0.25 becomes 250,000,000
    // ns.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    const auto duration = std::chrono::duration<double>(seconds > 0 ? seconds : 0);
    wake.wait_for(lock, stopToken, std::chrono::duration_cast<std::chrono::nanoseconds>(duration), [] { return false; });
    return !stopToken.stop_requested();
}

TaskHandle makeTask(std::function<void()> body, std::optional<std::string> name, std::optional<TaskPriority> priority,
                    platform::Executor executor) {
    // The token is dropped here, so a stop can keep this body from starting but can't interrupt
    // it.
    return makeTask(
        [body = std::move(body)](std::stop_token) {
            if (body) body();
        },
        std::move(name), priority, std::move(executor));
}

}  // namespace vellumo
