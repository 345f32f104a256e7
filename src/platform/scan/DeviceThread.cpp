/*
 * Runs queued blocks one after another on a thread it owns: async appends under the mutex and
 * wakes run, which takes from the front. Destruction lets the queue drain, then joins.
 */
#include "platform/scan/DeviceThread.h"

#include <future>

namespace platform {

// thread_ is declared last, so run finds the other members constructed.
DeviceThread::DeviceThread(std::function<void()> start, std::function<void()> finish)
    : start_(std::move(start)), finish_(std::move(finish)), thread_([this] { run(); }) {}

DeviceThread::~DeviceThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void DeviceThread::async(std::function<void()> block) {
    {
        std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(block));
    }
    wake_.notify_one();
}

void DeviceThread::sync(const std::function<void()>& block) {
    std::promise<void> done;
    // Capturing by reference works because the caller waits until the block has run.
    async([&] {
        block();
        done.set_value();
    });
    done.get_future().wait();
}

bool DeviceThread::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

void DeviceThread::run() {
    if (start_) start_();
    for (;;) {
        std::function<void()> block;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !blocks_.empty(); });
            // Queued work still runs when stopping, so sessions are closed.
            if (blocks_.empty()) break;
            block = std::move(blocks_.front());
            blocks_.pop_front();
        }
        // The mutex is released here, so a block may queue further blocks.
        block();
    }
    if (finish_) finish_();
}

}  // namespace platform
