#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace vellumo {

// The priority of an asynchronous job: a hint for where it runs.
enum class TaskPriority { high, medium, low, userInitiated, utility, background };

// The handle of a job started by makeTask. Copies share one job; letting
// every handle go neither cancels nor waits for it.
class TaskHandle {
public:
    TaskHandle() = default;

    // Asks the job to stop: its stop token reports the request. A job that
    // has not started yet does not run its body.
    void cancel() const;
    bool isCancelled() const;
    bool isFinished() const;
    // Blocks until the job has ended (or never started because cancelled).
    void wait() const;
    bool wait(std::chrono::milliseconds timeout) const;
    std::optional<std::string> name() const;
    bool isValid() const { return static_cast<bool>(state_); }

    struct State {
        std::stop_source stop;
        std::optional<std::string> name;
        std::optional<TaskPriority> priority;
        mutable std::mutex mutex;
        mutable std::condition_variable ended;
        bool finished = false;
    };
    explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

private:
    std::shared_ptr<State> state_;
};

}  // namespace vellumo
