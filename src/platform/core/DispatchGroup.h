#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/core/Executor.h"

namespace platform {

// Counts work in flight. wait() returns when the count is back at zero;
// notify() blocks run (on their executor, else on the shared pool) each time
// it gets there, or at once when it already is. Copies share one group.
class DispatchGroup {
public:
    DispatchGroup();

    void enter();
    // A leave without an enter is logged and ignored.
    void leave();
    void wait() const;
    // True when the group became empty, false when the time ran out.
    bool wait(std::chrono::milliseconds timeout) const;
    void notify(std::function<void()> block, Executor executor = {});
    // Runs the block on the shared pool inside the group.
    void async(std::function<void()> block);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace platform
