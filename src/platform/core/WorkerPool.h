#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/core/QualityOfService.h"

namespace platform {

// The process's shared worker threads. The pool grows when every thread is
// busy, so work that waits for other pooled work (a block operation waiting
// for its blocks, a task waiting for a dispatch group) never starves; idle
// threads end after a while. Pools live for the whole process.
class WorkerPool {
public:
    static WorkerPool& shared();
    // Threads of lower scheduling priority, for background work.
    static WorkerPool& background();
    static WorkerPool& forQualityOfService(QualityOfService qos);

    // Runs the job on a pool thread. A job that throws is logged.
    void submit(std::function<void()> job);

    std::size_t threadCount() const;

    // Waits until no job is queued or running, calling `pump` between short
    // waits so that jobs waiting for the main thread can finish. For the end
    // of a program: pooled jobs still running while static objects go away
    // would use them after their end. False when the time ran out.
    bool waitUntilIdle(std::chrono::milliseconds timeout, const std::function<void()>& pump = {});

private:
    explicit WorkerPool(int niceness);
    void work();

    const int niceness_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    std::size_t running_ = 0;
    std::condition_variable quiet_;
};

}  // namespace platform
