#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/core/RenderPriority.h"

namespace vellumokit {

// A lock that lets the most urgent waiter in first. Whoever waits for it is
// queued by the priority of its thread (platform::currentRenderPriority():
// the PDF view before thumbnails before background work) and served in turn
// within one priority. unlock() hands the gate straight to the next waiter,
// so nobody arriving later slips in between and no wake-up is lost. Not
// recursive. BasicLockable, for std::lock_guard and std::unique_lock.
class RenderGate {
public:
    static constexpr std::size_t kPriorityCount = 3;

    RenderGate() = default;
    RenderGate(const RenderGate&) = delete;
    RenderGate& operator=(const RenderGate&) = delete;

    // Waits at the priority of the calling thread.
    void lock();
    void lock(platform::RenderPriority priority);
    bool try_lock();
    void unlock();

    // Threads queued for the gate, all priorities (tests).
    std::size_t waitingCount() const;
    // How often the gate was taken (tests, benchmarks).
    std::uint64_t grantCount() const;

private:
    struct Waiter {
        std::condition_variable wake;
        bool granted = false;
    };

    mutable std::mutex mutex_;
    bool held_ = false;
    std::size_t waiting_ = 0;
    std::uint64_t grants_ = 0;
    std::array<std::deque<Waiter*>, kPriorityCount> queues_;
};

}  // namespace vellumokit
