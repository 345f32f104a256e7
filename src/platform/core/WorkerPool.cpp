/*
 * Runs submitted jobs on detached threads that are started when needed and end when idle. submit
 * queues a job and either wakes a waiting worker or starts a new one, and each worker in work
 * takes jobs from the front of the queue until none comes for a while. One mutex guards the queue
 * and the three counters, and it is released while a worker runs a job, so jobs may submit more
 * jobs.
 */
#include "platform/core/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "platform/core/PlatformLog.h"
#include "platform/core/ThreadPriority.h"

namespace platform {
namespace {

// Far above any real need; it only keeps a runaway caller from exhausting
// the process.
constexpr std::size_t kMaxThreads = 512;
constexpr auto kIdleLifetime = std::chrono::seconds(15);

// An exception that left a thread's function would end the whole process, and it would also skip
// the lowering of running_ in work.
void runJob(std::function<void()>& job) {
    try {
        job();
    } catch (const std::exception& error) {
        platformLog(kPlatformLogWarning, std::string("Worker job failed: ") + error.what());
    } catch (...) {
        platformLog(kPlatformLogWarning, "Worker job failed with an unknown exception");
    }
}

}  // namespace

WorkerPool::WorkerPool(int niceness) : niceness_(niceness) {}

WorkerPool& WorkerPool::shared() {
    // Never destroyed: detached workers may still be running at exit.
    static WorkerPool* pool = new WorkerPool(0);
    return *pool;
}

WorkerPool& WorkerPool::background() {
    static WorkerPool* pool = new WorkerPool(10);
    return *pool;
}

WorkerPool& WorkerPool::forQualityOfService(QualityOfService qos) {
    return qos == QualityOfService::background ? background() : shared();
}

std::size_t WorkerPool::threadCount() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

void WorkerPool::submit(std::function<void()> job) {
    if (!job) return;
    bool spawn = false;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        // Waiting workers still count in idle_ until they wake, and so do the jobs meant for them
        // in the queue. With one idle worker, a first job wakes it; a second before it has woken
        // makes 2 > 1 and starts a thread.
        if (jobs_.size() > idle_ && threads_ < kMaxThreads) {
            // Counted before the thread exists, so that submits at the same time keep to the
            // limit; a failed start takes it back.
            ++threads_;
            spawn = true;
        }
    }
    if (!spawn) {
        wake_.notify_one();
        return;
    }
    try {
        std::thread([this] { work(); }).detach();
    } catch (const std::system_error& error) {
        platformLog(kPlatformLogError, std::string("Cannot start a worker thread: ") + error.what());
        std::function<void()> inlineJob;
        {
            std::lock_guard lock(mutex_);
            --threads_;
            // With no thread at all the work would never run: run it here.
            if (threads_ == 0 && !jobs_.empty()) {
                inlineJob = std::move(jobs_.front());
                jobs_.pop_front();
            }
        }
        if (inlineJob) runJob(inlineJob);
    }
}

bool WorkerPool::waitUntilIdle(std::chrono::milliseconds timeout, const std::function<void()>& pump) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        {
            std::unique_lock lock(mutex_);
            // Waits at most 10 ms at a time so that pump gets its turns: a timeout of 25 ms ends
            // its slices near 10, 20 and 25 ms. An idle pool returns true at once, even with a
            // timeout of 0.
            const auto slice = std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
            if (quiet_.wait_until(lock, slice, [this] { return running_ == 0 && jobs_.empty(); })) return true;
        }
        if (std::chrono::steady_clock::now() >= end) return false;
        if (pump) pump();
    }
}

void WorkerPool::work() {
    if (niceness_ != 0) lowerOwnThreadPriority(niceness_);
    std::unique_lock lock(mutex_);
    while (true) {
        if (!jobs_.empty()) {
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            // Raised under the same lock that empties the queue, so waitUntilIdle cannot find the
            // pool quiet between taking a job and running it.
            ++running_;
            lock.unlock();
            runJob(job);
            // It also comes before running_ is lowered, so a quiet pool has let go of its jobs'
            // captures.
            job = nullptr;  // captured state goes away outside the lock
            lock.lock();
            if (--running_ == 0 && jobs_.empty()) quiet_.notify_all();
            continue;
        }
        ++idle_;
        bool woken = wake_.wait_for(lock, kIdleLifetime, [this] { return !jobs_.empty(); });
        --idle_;
        // The time ran out with the queue empty and the lock is still held, so no job can slip in
        // before this thread is taken off the count.
        if (!woken) {
            --threads_;
            return;
        }
    }
}

}  // namespace platform
