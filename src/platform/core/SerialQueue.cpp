#include "platform/core/SerialQueue.h"

#include <exception>

#include "platform/core/PlatformLog.h"
#include "platform/core/WorkerPool.h"

namespace platform {

// One holder of the turn at a time: a pool thread draining async blocks, or
// a sync caller. A sync caller waits in line and is handed the turn.
struct SerialQueue::Core : std::enable_shared_from_this<SerialQueue::Core> {
    struct Waiter {
        bool go = false;
    };
    struct Entry {
        std::function<void()> block;
        std::shared_ptr<Waiter> waiter;
    };

    explicit Core(WorkerPool& pool) : pool(pool) {}

    WorkerPool& pool;
    std::mutex mutex;
    std::condition_variable handOver;
    std::deque<Entry> entries;
    bool busy = false;

    static void run(const std::function<void()>& block) {
        try {
            block();
        } catch (const std::exception& error) {
            platformLog(kPlatformLogWarning, std::string("Serial queue block failed: ") + error.what());
        } catch (...) {
            platformLog(kPlatformLogWarning, "Serial queue block failed with an unknown exception");
        }
    }

    // Called with the lock held by the holder of the turn when it is done.
    // Returns true when the caller should drain (the next entry is a block).
    bool passTurnLocked() {
        if (entries.empty()) {
            busy = false;
            return false;
        }
        if (entries.front().waiter) {
            entries.front().waiter->go = true;
            entries.pop_front();
            handOver.notify_all();
            return false;
        }
        return true;
    }

    static void enqueue(const std::shared_ptr<Core>& core, std::function<void()> block) {
        if (!block) return;
        bool start = false;
        {
            std::lock_guard lock(core->mutex);
            core->entries.push_back({std::move(block), nullptr});
            if (!core->busy) {
                core->busy = true;
                start = true;
            }
        }
        if (start) core->pool.submit([core] { core->drain(); });
    }

    void drain() {
        std::unique_lock lock(mutex);
        while (passTurnLocked()) {
            std::function<void()> block = std::move(entries.front().block);
            entries.pop_front();
            lock.unlock();
            run(block);
            block = nullptr;
            lock.lock();
        }
    }
};

SerialQueue::SerialQueue(std::string label, QualityOfService qos)
    : label_(std::move(label)), qos_(qos), core_(std::make_shared<Core>(WorkerPool::forQualityOfService(qos))) {}

void SerialQueue::async(std::function<void()> block) {
    Core::enqueue(core_, std::move(block));
}

void SerialQueue::syncVoid(const std::function<void()>& block) {
    {
        std::unique_lock lock(core_->mutex);
        if (!core_->busy) {
            core_->busy = true;
        } else {
            auto waiter = std::make_shared<Core::Waiter>();
            core_->entries.push_back({nullptr, waiter});
            core_->handOver.wait(lock, [&] { return waiter->go; });
        }
    }
    Core::run(block);
    bool drainNext = false;
    {
        std::lock_guard lock(core_->mutex);
        drainNext = core_->passTurnLocked();
    }
    // Blocks queued behind this one run on a pool thread, not on the caller's.
    if (drainNext) core_->pool.submit([core = core_] { core->drain(); });
}

Executor SerialQueue::executor() {
    return [core = core_](std::function<void()> block) { Core::enqueue(core, std::move(block)); };
}

}  // namespace platform
