#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "support/Gate.h"

namespace coretest {

// Generous bound for anything the tests wait for; never a speed check.
inline constexpr std::chrono::seconds kLong{20};
// How long a test gives work to do something it must not do.
inline constexpr std::chrono::milliseconds kGrace{200};

// An ordered record of events that threads can wait on.
class Probe {
public:
    void record(const std::string& event) {
        // Notified under the lock: a waiter may destroy the probe as soon as it wakes.
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        changed_.notify_all();
    }
    bool waitFor(const std::string& event, std::chrono::milliseconds timeout = kLong) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return has(event); });
    }
    bool waitForCount(std::size_t count, std::chrono::milliseconds timeout = kLong) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
    }
    bool contains(const std::string& event) {
        std::lock_guard lock(mutex_);
        return has(event);
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Position of the first occurrence, or -1.
    long indexOf(const std::string& event) {
        std::lock_guard lock(mutex_);
        auto it = std::find(events_.begin(), events_.end(), event);
        return it == events_.end() ? -1 : static_cast<long>(it - events_.begin());
    }

private:
    bool has(const std::string& event) const { return std::find(events_.begin(), events_.end(), event) != events_.end(); }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

using Gate = testsupport::Gate;

}  // namespace coretest
