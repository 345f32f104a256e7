/*
 * Wraps a serial queue so that its owner can run blocks one at a time, either waiting for the
 * result with sync() or handing the block over with async().
 */
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "platform/core/QualityOfService.h"
#include "platform/core/SerialQueue.h"

namespace vellumo {

// Holds one serial queue for the life of its owner.
class ZVSerialDispatchQueue {
public:
    explicit ZVSerialDispatchQueue(std::string label,
                                   platform::QualityOfService qos = platform::QualityOfService::defaultQoS)
        : queue_(std::move(label), qos) {}

    platform::SerialQueue& queue() { return queue_; }

    // The result comes back by value, even if queue_.sync() returns a reference.
    template <typename F>
    auto sync(F&& block) {
        return queue_.sync(std::forward<F>(block));
    }
    void async(std::function<void()> block) { queue_.async(std::move(block)); }

private:
    platform::SerialQueue queue_;
};

}  // namespace vellumo
