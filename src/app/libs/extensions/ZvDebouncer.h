#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/libs/extensions/TaskHandle.h"

namespace vellumo {

// Collapses a burst of requests into one run of the latest action on the
// main thread, once `interval` seconds have passed without a new request
// (each request starts the interval again). Requests may come from any
// thread. Letting the debouncer go drops a pending action unrun.
class ZvDebouncer {
public:
    explicit ZvDebouncer(double interval);
    ~ZvDebouncer();
    ZvDebouncer(const ZvDebouncer&) = delete;
    ZvDebouncer& operator=(const ZvDebouncer&) = delete;

    void call(std::function<void()> action);

    double interval() const;
    bool isRunning() const;
    bool hasPendingAction() const;

    struct Fields {
        std::optional<TaskHandle> task;
        double interval = 0;
        bool isDisposed = false;
        bool isRunning = false;
        std::function<void()> lastAction;
        std::uint64_t generation = 0;  // the request a job belongs to
        mutable std::mutex lock;
    };

private:
    std::shared_ptr<Fields> fields_;
};

}  // namespace vellumo
