#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Observation.h"
#include "platform/core/ObserverList.h"
#include "platform/core/QualityOfService.h"

namespace platform {

// One unit of work for an OperationQueue (or started by hand). Operations are
// shared objects: make them with std::make_shared.
//
// A plain subclass overrides main(); start() runs it once and the operation
// is finished when main() returns. An asynchronous subclass overrides
// isAsynchronous(), start(), isExecuting() and isFinished(), keeps its own
// state and announces every change of "isExecuting" and "isFinished" with
// willChangeValueForKey()/didChangeValueForKey(); the queue learns from the
// did-change notice of "isFinished" that the operation is done.
//
// A dependency is satisfied once it has finished, or once it has been
// cancelled while not running (a cancelled operation that is still running
// satisfies its dependents when it ends).
class Operation : public std::enable_shared_from_this<Operation> {
public:
    enum class QueuePriority : int { veryLow = -8, low = -4, normal = 0, high = 4, veryHigh = 8 };
    enum class ChangePhase { willChange, didChange };
    using ChangeObserver = std::function<void(std::string_view key, ChangePhase phase)>;

    Operation();
    virtual ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // Runs the operation on the calling thread. Cancelled before: it is
    // marked finished and main() is not called.
    virtual void start();
    // The work of a plain subclass. The base does nothing.
    virtual void main();
    // Marks the operation cancelled. A running body learns of it only by
    // asking isCancelled().
    virtual void cancel();

    bool isCancelled() const { return cancelled_.load(); }
    virtual bool isReady() const;
    virtual bool isExecuting() const;
    virtual bool isFinished() const;
    virtual bool isAsynchronous() const { return false; }

    void addDependency(const std::shared_ptr<Operation>& operation);
    void removeDependency(const std::shared_ptr<Operation>& operation);
    std::vector<std::shared_ptr<Operation>> dependencies() const;
    // Finished, or cancelled while not running.
    bool satisfiesDependents() const;

    // Runs once, on the thread that finishes the operation, after it has
    // finished and before the queue lets it go (also for a cancelled one).
    // The block is released once it has run.
    void setCompletionBlock(std::function<void()> block);
    bool hasCompletionBlock() const;

    // Blocks until the operation has finished (and its completion block ran).
    void waitUntilFinished() const;
    bool waitUntilFinished(std::chrono::milliseconds timeout) const;

    std::string name() const;
    void setName(std::string name);
    QualityOfService qualityOfService() const { return qos_.load(); }
    void setQualityOfService(QualityOfService qos) { qos_.store(qos); }
    QueuePriority queuePriority() const { return priority_.load(); }
    void setQueuePriority(QueuePriority priority) { priority_.store(priority); }

    // Change notices ("isReady", "isExecuting", "isFinished", "isCancelled"),
    // delivered on the thread that makes the change, outside every lock.
    Observation observe(ChangeObserver observer);

    // For asynchronous subclasses.
    void willChangeValueForKey(std::string_view key);
    void didChangeValueForKey(std::string_view key);

protected:
    bool dependenciesSatisfied() const;

private:
    enum class State { pending, executing, finished };
    void setState(State state);
    void dependencyChanged();
    void notifyDependents();
    void runCompletionBlock();

    std::atomic<State> state_{State::pending};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> finishHandled_{false};
    std::atomic<QualityOfService> qos_{QualityOfService::defaultQoS};
    std::atomic<QueuePriority> priority_{QueuePriority::normal};

    // Makes "cancelled before it started" and "started" exclusive.
    mutable std::mutex transition_;

    mutable std::mutex mutex_;
    std::string name_;
    std::vector<std::shared_ptr<Operation>> dependencies_;
    std::vector<std::weak_ptr<Operation>> dependents_;
    std::function<void()> completionBlock_;

    mutable std::mutex finishMutex_;
    mutable std::condition_variable finishedCondition_;
    bool finishSignalled_ = false;

    ObserverList<std::string_view, ChangePhase> observers_;

    friend class OperationQueue;
    std::atomic<bool> enqueued_{false};
};

}  // namespace platform
