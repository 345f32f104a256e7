#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/core/Executor.h"
#include "platform/core/QualityOfService.h"

namespace platform {

// Runs blocks one at a time, in the order they were given. sync() runs its
// block on the calling thread once every block given before it has run, and
// returns its result; async() runs the block later on a pool thread. A block
// must not enter its own queue synchronously.
class SerialQueue {
public:
    explicit SerialQueue(std::string label, QualityOfService qos = QualityOfService::defaultQoS);
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }
    QualityOfService qualityOfService() const { return qos_; }

    void async(std::function<void()> block);
    void syncVoid(const std::function<void()>& block);

    template <typename F>
    auto sync(F&& block) -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            syncVoid([&] { block(); });
        } else {
            std::optional<R> result;
            syncVoid([&] { result.emplace(block()); });
            return std::move(*result);
        }
    }

    Executor executor();

    struct Core;

private:
    std::string label_;
    QualityOfService qos_;
    std::shared_ptr<Core> core_;
};

}  // namespace platform
