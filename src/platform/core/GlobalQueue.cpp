/*
 * Maps a quality of service to one process-wide queue object that holds only that value and passes
 * its blocks to the WorkerPool looked up anew for each submission.
 */
#include "platform/core/GlobalQueue.h"

#include "platform/core/WorkerPool.h"

namespace platform {

GlobalQueue& GlobalQueue::global(QualityOfService qos) {
    static GlobalQueue userInteractive(QualityOfService::userInteractive);
    static GlobalQueue userInitiated(QualityOfService::userInitiated);
    static GlobalQueue utility(QualityOfService::utility);
    static GlobalQueue background(QualityOfService::background);
    static GlobalQueue standard(QualityOfService::defaultQoS);
    switch (qos) {
        case QualityOfService::userInteractive: return userInteractive;
        case QualityOfService::userInitiated: return userInitiated;
        case QualityOfService::utility: return utility;
        case QualityOfService::background: return background;
        // This case leaves by break, so defaultQoS and a value outside the enumerators both end at
        // the standard queue below.
        case QualityOfService::defaultQoS: break;
    }
    return standard;
}

GlobalQueue& GlobalQueue::lowPriority() {
    return global(QualityOfService::background);
}

void GlobalQueue::async(std::function<void()> block) const {
    WorkerPool::forQualityOfService(qos_).submit(std::move(block));
}

Executor GlobalQueue::executor() const {
    // The lambda captures a copy of the value instead of this, so the executor does not depend on
    // the queue object.
    QualityOfService qos = qos_;
    return [qos](std::function<void()> block) { WorkerPool::forQualityOfService(qos).submit(std::move(block)); };
}

}  // namespace platform
