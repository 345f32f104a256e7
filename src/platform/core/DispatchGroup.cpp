/*
 * Tracks unfinished work with a counter and wakes waiters or starts queued blocks when it falls to
 * zero. enter() and leave() move the counter; wait() sleeps on it, and notify() queues a block or
 * dispatches it at once. All of it lives in a State that copies of the group share.
 */
#include "platform/core/DispatchGroup.h"

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/core/PlatformLog.h"
#include "platform/core/WorkerPool.h"

namespace platform {

struct DispatchGroup::State {
    mutable std::mutex mutex;
    mutable std::condition_variable empty;
    long count = 0;
    std::vector<std::pair<std::function<void()>, Executor>> waiting;
};

namespace {

void dispatch(std::function<void()> block, const Executor& executor) {
    if (executor) {
        executor(std::move(block));
    } else {
        WorkerPool::shared().submit(std::move(block));
    }
}

}  // namespace

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {}

void DispatchGroup::enter() {
    std::lock_guard lock(state_->mutex);
    ++state_->count;
}

void DispatchGroup::leave() {
    std::vector<std::pair<std::function<void()>, Executor>> ready;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->count == 0) {
            platformLog(kPlatformLogError, "DispatchGroup: leave() without enter()");
            return;
        }
        if (--state_->count > 0) return;
        // Taking the list means that a queued block runs once; a later round needs a new notify().
        ready.swap(state_->waiting);
        state_->empty.notify_all();
    }
    // Dispatched without the lock, because an executor may run the block right here, and the block
    // may use the group again.
    for (auto& [block, executor] : ready) dispatch(std::move(block), executor);
}

void DispatchGroup::wait() const {
    std::unique_lock lock(state_->mutex);
    state_->empty.wait(lock, [this] { return state_->count == 0; });
}

bool DispatchGroup::wait(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->empty.wait_for(lock, timeout, [this] { return state_->count == 0; });
}

void DispatchGroup::notify(std::function<void()> block, Executor executor) {
    if (!block) return;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->count > 0) {
            state_->waiting.emplace_back(std::move(block), std::move(executor));
            return;
        }
    }
    dispatch(std::move(block), executor);
}

void DispatchGroup::async(std::function<void()> block) {
    // Entered before the submit, so that a wait() right after async() already counts this block.
    enter();
    // The job holds a copy of the group, which keeps the State alive if the caller's object goes
    // first.
    WorkerPool::shared().submit([group = *this, block = std::move(block)]() mutable {
        struct Leave {
            DispatchGroup& group;
            // Leaving in a destructor also covers a block that throws.
            ~Leave() { group.leave(); }
        } leave{group};
        if (block) block();
    });
}

}  // namespace platform
