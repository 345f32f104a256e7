#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/libs/extensions/TaskHandle.h"
#include "platform/core/SerialQueue.h"

namespace vellumo {

// Like ZvDebouncer, but the actions run on a pool thread and the state lives
// in a State whose operations run one at a time. Letting the debouncer go
// disposes of its state on a job of its own; a pending action never runs.
// Actions do not overlap: one due while another runs waits another interval.
class ZvDebouncerAsync {
public:
    class State : public std::enable_shared_from_this<State> {
    public:
        explicit State(double interval);

        void request(std::function<void()> action);
        // Shuts the state down: no pending action will run.
        void dispose();

        bool isDisposed();
        bool isRunning();
        bool hasPendingTask();
        double interval() const { return interval_; }

    private:
        enum class Turn { run, wait, none };
        Turn take(std::uint64_t generation, std::function<void()>& action);
        void endRun();

        platform::SerialQueue serial_{"de.marrowin.Vellumo.debouncer"};
        // Touched only inside serial_.
        std::optional<TaskHandle> task_;
        const double interval_;
        bool isDisposed_ = false;
        bool isRunning_ = false;
        std::function<void()> lastAction_;
        std::uint64_t generation_ = 0;
    };

    explicit ZvDebouncerAsync(double interval);
    ~ZvDebouncerAsync();
    ZvDebouncerAsync(const ZvDebouncerAsync&) = delete;
    ZvDebouncerAsync& operator=(const ZvDebouncerAsync&) = delete;

    void call(std::function<void()> action);
    const std::shared_ptr<State>& state() const { return state_; }

private:
    std::shared_ptr<State> state_;
};

}  // namespace vellumo
