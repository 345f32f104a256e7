#include "kits/vellumokit/render/RenderGate.h"

#include <algorithm>

namespace vellumokit {

void RenderGate::lock() { lock(platform::currentRenderPriority()); }

void RenderGate::lock(platform::RenderPriority priority) {
    std::unique_lock guard(mutex_);
    if (!held_) {
        held_ = true;
        ++grants_;
        return;
    }
    const auto level = std::min<std::size_t>(static_cast<std::size_t>(priority), kPriorityCount - 1);
    Waiter waiter;
    queues_[level].push_back(&waiter);
    ++waiting_;
    // unlock() marks us granted (the gate stays held on our behalf) before it
    // wakes us; a spurious wake-up finds granted still false and waits again.
    waiter.wake.wait(guard, [&] { return waiter.granted; });
}

bool RenderGate::try_lock() {
    std::lock_guard guard(mutex_);
    if (held_) return false;
    held_ = true;
    ++grants_;
    return true;
}

void RenderGate::unlock() {
    std::lock_guard guard(mutex_);
    for (auto& queue : queues_) {
        if (queue.empty()) continue;
        Waiter* next = queue.front();
        queue.pop_front();
        --waiting_;
        ++grants_;
        next->granted = true;
        // Notified under the mutex: the waiter's condition variable lives on its
        // stack and may be gone as soon as it sees `granted`.
        next->wake.notify_one();
        return;
    }
    held_ = false;
}

std::size_t RenderGate::waitingCount() const {
    std::lock_guard guard(mutex_);
    return waiting_;
}

std::uint64_t RenderGate::grantCount() const {
    std::lock_guard guard(mutex_);
    return grants_;
}

}  // namespace vellumokit
