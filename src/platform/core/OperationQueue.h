#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Observation.h"
#include "platform/core/Operation.h"
#include "platform/core/QualityOfService.h"

namespace platform {

// Runs operations on pool threads, at most maxConcurrentOperationCount at a
// time, each once it is ready (its dependencies satisfied). Among ready ones
// a higher queue priority goes first, then the order of adding. A suspended
// queue starts nothing; what it holds stays queued. An operation stays in the
// queue (and in operationCount) until it has finished and its completion
// block has run; a cancelled one is started and so finishes at once, without
// running its body (a suspended queue does that when resumed).
//
// Change observers are told after each change of the operation count (an
// operation added or gone), of suspension, of the concurrency limit and of
// the name. They run on the thread that made the change, outside the queue's
// locks, so an observer may add operations or read the queue. Each notice
// carries the operation count right after its change.
class OperationQueue {
public:
    // Key paths of the change notices.
    static constexpr std::string_view kOperationCount = "operationCount";
    static constexpr std::string_view kSuspended = "suspended";
    static constexpr std::string_view kMaxConcurrentOperationCount = "maxConcurrentOperationCount";
    static constexpr std::string_view kName = "name";
    // "As many as the system sees fit".
    static constexpr std::int64_t kDefaultMaxConcurrentOperationCount = -1;

    struct Change {
        std::string_view keyPath;
        std::size_t operationCount;
        bool suspended;
    };
    using ChangeObserver = std::function<void(const Change&)>;

    OperationQueue();
    explicit OperationQueue(std::string name);
    // Operations still queued keep running; observers are no longer called.
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    std::string name() const;
    void setName(std::string name);
    std::int64_t maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(std::int64_t count);
    QualityOfService qualityOfService() const;
    void setQualityOfService(QualityOfService qos);

    // An operation that is already in a queue, running or finished is refused
    // with a warning.
    void addOperation(const std::shared_ptr<Operation>& operation);
    std::shared_ptr<Operation> addOperationWithBlock(std::function<void()> block);
    void addOperations(const std::vector<std::shared_ptr<Operation>>& operations, bool waitUntilFinished);

    std::vector<std::shared_ptr<Operation>> operations() const;
    std::size_t operationCount() const;

    void cancelAllOperations();
    // Returns once the queue holds no operation and the observers have been
    // told so. Do not call it from one of the queue's own operations or from
    // a change observer.
    void waitUntilAllOperationsAreFinished();

    bool isSuspended() const;
    void setSuspended(bool suspended);

    Observation addChangeObserver(ChangeObserver observer);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform
