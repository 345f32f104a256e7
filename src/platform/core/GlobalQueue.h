#pragma once

#include <functional>

#include "platform/core/Executor.h"
#include "platform/core/QualityOfService.h"

namespace platform {

// The process's concurrent queues: blocks run on pool threads, in no fixed
// order. The low-priority queue runs on threads of lower scheduling priority.
class GlobalQueue {
public:
    static GlobalQueue& global(QualityOfService qos = QualityOfService::defaultQoS);
    static GlobalQueue& lowPriority();

    void async(std::function<void()> block) const;
    Executor executor() const;
    QualityOfService qualityOfService() const { return qos_; }

private:
    explicit GlobalQueue(QualityOfService qos) : qos_(qos) {}
    const QualityOfService qos_;
};

}  // namespace platform
