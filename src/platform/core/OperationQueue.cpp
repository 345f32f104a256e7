/*
 * Holds operations in arrival order and hands the ready ones to worker pools, within a concurrency
 * limit. Adding an operation subscribes to its notices, which operationChanged() turns into
 * schedule() or remove(); the queue has no thread of its own and moves on when something changes.
 * State lives in Impl under one mutex and is shared with the pool tasks, so it can outlast the
 * queue object. Notices and starts follow a change once the mutex is released.
 */
#include "platform/core/OperationQueue.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/core/BlockOperation.h"
#include "platform/core/ObserverList.h"
#include "platform/core/PlatformLog.h"
#include "platform/core/WorkerPool.h"

namespace platform {

struct OperationQueue::Impl : std::enable_shared_from_this<OperationQueue::Impl> {
    struct Entry {
        std::shared_ptr<Operation> operation;
        Observation observation;
        // Not started before the notice of its arrival went out, so that the
        // notices of one operation come in order.
        bool announced = false;
        bool started = false;
    };

    mutable std::mutex mutex;
    std::condition_variable drained;
    std::string name;
    std::int64_t maxConcurrent = kDefaultMaxConcurrentOperationCount;
    QualityOfService qos = QualityOfService::defaultQoS;
    bool suspended = false;
    std::vector<Entry> entries;
    std::size_t running = 0;
    // Removals whose notice is still being delivered.
    std::size_t telling = 0;
    // Set while the queue's owner is gone but operations remain.
    std::shared_ptr<Impl> keepAlive;
    ObserverList<const Change&> observers;

    // A limit of -1 becomes the hardware thread count, but at least 2, since
    // hardware_concurrency() may return 0. A limit of 0 starts nothing until it is raised.
    std::size_t limit() const {
        if (maxConcurrent < 0) {
            return std::max<std::size_t>(2, std::thread::hardware_concurrency());
        }
        return static_cast<std::size_t>(maxConcurrent);
    }

    std::vector<Entry>::iterator find(const Operation* operation) {
        return std::find_if(entries.begin(), entries.end(),
                            [operation](const Entry& e) { return e.operation.get() == operation; });
    }

    void tell(std::string_view keyPath, std::size_t count, bool isSuspended) {
        observers.notify(Change{keyPath, count, isSuspended});
    }

    // Picks operations under the mutex and submits them after releasing it. Each pass of the outer
    // loop scans the entries for the best one, until the limit is reached or none is ready.
    void schedule() {
        std::vector<std::shared_ptr<Operation>> toStart;
        QualityOfService queueQos;
        {
            std::lock_guard lock(mutex);
            queueQos = qos;
            const std::size_t max = limit();
            while (!suspended && running < max) {
                Entry* best = nullptr;
                for (Entry& entry : entries) {
                    if (entry.started || !entry.announced) continue;
                    // An equal priority does not displace the earlier entry. For priorities 0, 4,
                    // 4, all ready, the second entry replaces the first and the third is skipped.
                    if (best != nullptr && entry.operation->queuePriority() <= best->operation->queuePriority()) continue;
                    if (!entry.operation->isReady()) continue;
                    best = &entry;
                }
                if (best == nullptr) break;
                // Marked and counted before the mutex is released, so a schedule() on another
                // thread neither picks it again nor exceeds the limit.
                best->started = true;
                ++running;
                toStart.push_back(best->operation);
            }
        }
        for (auto& operation : toStart) {
            QualityOfService opQos = operation->qualityOfService();
            if (opQos == QualityOfService::defaultQoS) opQos = queueQos;
            // The task owns both Impl and the operation, so they outlive start() even though a
            // plain operation is removed from the entries during that call.
            WorkerPool::forQualityOfService(opQos).submit(
                [self = shared_from_this(), operation = std::move(operation)] {
                    operation->start();
                    // A plain operation that refused to start (a dependency
                    // added after it was picked) waits in line again.
                    if (!operation->isAsynchronous() && !operation->isFinished() && !operation->isExecuting()) {
                        self->requeue(operation.get());
                    }
                });
        }
    }

    // Gives the slot back but keeps the entry, so a later isReady notice can bring it up again. An
    // entry already gone is left alone, as remove() has taken its slot off running.
    void requeue(Operation* operation) {
        {
            std::lock_guard lock(mutex);
            auto it = find(operation);
            if (it == entries.end() || !it->started) return;
            it->started = false;
            --running;
        }
        schedule();
    }

    void operationChanged(Operation* operation, std::string_view key) {
        if (key == "isFinished") {
            if (operation->isFinished()) remove(operation);
        } else if (key == "isReady" || key == "isCancelled") {
            schedule();
        }
    }

    // Drops a finished operation and frees its slot, which for an asynchronous one happens here
    // and not when start() returns. The locals outlive the final lock_guard, so neither the
    // operation nor Impl is destroyed by them while the mutex is held.
    void remove(Operation* operation) {
        auto self = shared_from_this();  // the last reference may be dropped here
        Observation observation;
        std::shared_ptr<Operation> removed;
        std::size_t count = 0;
        bool isSuspended = false;
        {
            std::lock_guard lock(mutex);
            auto it = find(operation);
            if (it == entries.end()) return;
            if (it->started) --running;
            observation = std::move(it->observation);
            removed = std::move(it->operation);
            entries.erase(it);
            count = entries.size();
            isSuspended = suspended;
            ++telling;
        }
        observation.invalidate();
        tell(kOperationCount, count, isSuspended);
        schedule();
        // Waiters return only after the observers have heard of the last removal.
        std::lock_guard lock(mutex);
        // If two operations finish together, telling can be 2 with entries already empty; just the
        // removal that brings it to 0 wakes the waiters. keepAlive can be dropped under the lock
        // because self still holds Impl.
        if (--telling == 0 && entries.empty()) {
            keepAlive.reset();
            drained.notify_all();
        }
    }
};

OperationQueue::OperationQueue() : impl_(std::make_shared<Impl>()) {}

OperationQueue::OperationQueue(std::string name) : OperationQueue() {
    impl_->name = std::move(name);
}

OperationQueue::~OperationQueue() {
    impl_->observers.removeAll();
    std::lock_guard lock(impl_->mutex);
    // Impl then owns itself until remove() takes out the last entry and resets keepAlive; the
    // operations' observers hold it just weakly.
    if (!impl_->entries.empty()) impl_->keepAlive = impl_;
}

std::string OperationQueue::name() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->name;
}

void OperationQueue::setName(std::string name) {
    std::size_t count;
    bool suspended;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->name = std::move(name);
        count = impl_->entries.size();
        suspended = impl_->suspended;
    }
    impl_->tell(kName, count, suspended);
}

std::int64_t OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->maxConcurrent;
}

void OperationQueue::setMaxConcurrentOperationCount(std::int64_t count) {
    std::size_t operations;
    bool suspended;
    {
        std::lock_guard lock(impl_->mutex);
        // Negative values are all stored as the default. Lowering the limit stops nothing: with 4
        // running and a new limit of 2, the next start waits until running falls to 1.
        impl_->maxConcurrent = count < 0 ? kDefaultMaxConcurrentOperationCount : count;
        operations = impl_->entries.size();
        suspended = impl_->suspended;
    }
    impl_->tell(kMaxConcurrentOperationCount, operations, suspended);
    impl_->schedule();
}

QualityOfService OperationQueue::qualityOfService() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->qos;
}

// Counts for operations submitted from now on; those already handed to a pool stay there.
void OperationQueue::setQualityOfService(QualityOfService qos) {
    std::lock_guard lock(impl_->mutex);
    impl_->qos = qos;
}

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation) {
    if (!operation) return;
    // exchange() comes last, so a refusal for running or finished leaves the flag alone. Nothing
    // resets enqueued_, so an operation can be queued just once.
    if (operation->isExecuting() || operation->isFinished() || operation->enqueued_.exchange(true)) {
        platformLog(kPlatformLogWarning, "OperationQueue: operation refused: already queued, running or finished");
        return;
    }
    Operation* raw = operation.get();
    std::weak_ptr<Impl> weakImpl = impl_;
    // The operation keeps this observer, so it refers to the operation by raw pointer and to Impl
    // weakly; strong references would form ownership cycles.
    Observation observation = operation->observe([weakImpl, raw](std::string_view key, Operation::ChangePhase phase) {
        if (phase != Operation::ChangePhase::didChange) return;
        if (auto impl = weakImpl.lock()) impl->operationChanged(raw, key);
    });
    std::size_t count;
    bool suspended;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->entries.push_back(Impl::Entry{operation, std::move(observation)});
        count = impl_->entries.size();
        suspended = impl_->suspended;
    }
    impl_->tell(kOperationCount, count, suspended);
    {
        std::lock_guard lock(impl_->mutex);
        // Looked up again because the mutex was free during the notice: entries may have moved, or
        // this one may be gone.
        auto it = impl_->find(raw);
        if (it != impl_->entries.end()) it->announced = true;
    }
    impl_->schedule();
}

std::shared_ptr<Operation> OperationQueue::addOperationWithBlock(std::function<void()> block) {
    auto operation = BlockOperation::make(std::move(block));
    addOperation(operation);
    return operation;
}

void OperationQueue::addOperations(const std::vector<std::shared_ptr<Operation>>& operations, bool waitUntilFinished) {
    for (const auto& operation : operations) addOperation(operation);
    if (!waitUntilFinished) return;
    for (const auto& operation : operations) {
        if (operation) operation->waitUntilFinished();
    }
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::shared_ptr<Operation>> result;
    result.reserve(impl_->entries.size());
    for (const auto& entry : impl_->entries) result.push_back(entry.operation);
    return result;
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->entries.size();
}

void OperationQueue::cancelAllOperations() {
    // Goes through a copy, because cancel() sends notices that lead back into schedule(), which
    // takes the mutex.
    for (const auto& operation : operations()) operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock lock(impl_->mutex);
    impl_->drained.wait(lock, [this] { return impl_->entries.empty() && impl_->telling == 0; });
}

bool OperationQueue::isSuspended() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->suspended;
}

void OperationQueue::setSuspended(bool suspended) {
    std::size_t count;
    {
        std::lock_guard lock(impl_->mutex);
        // Setting the same value again sends no notice. Suspending does not touch operations
        // already started; resuming has to call schedule(), as the passes made while suspended
        // picked nothing.
        if (impl_->suspended == suspended) return;
        impl_->suspended = suspended;
        count = impl_->entries.size();
    }
    impl_->tell(kSuspended, count, suspended);
    if (!suspended) impl_->schedule();
}

Observation OperationQueue::addChangeObserver(ChangeObserver observer) {
    return impl_->observers.add(std::move(observer));
}

}  // namespace platform
