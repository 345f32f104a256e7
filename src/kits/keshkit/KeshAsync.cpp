#include "kits/keshkit/KeshAsync.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "kits/keshkit/KeshLog.h"

namespace keshkit {
namespace {

// A pool of its own, so that blocks waiting on other pools cannot starve
// it. Threads start as work arrives, up to a limit, and then wait for more;
// the pool is never torn down, as blocks may still run at exit.
class Pool {
public:
    void start(std::function<void()> block) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(block));
        if (idle_ == 0 && threads_ < limit_) {
            ++threads_;
            std::thread([this] { work(); }).detach();
        } else {
            ready_.notify_one();
        }
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            ready_.wait(lock, [this] { return !queue_.empty(); });
            --idle_;
            std::function<void()> block = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            run(block);
            block = nullptr;
            lock.lock();
        }
    }

    static void run(const std::function<void()>& block) {
        try {
            block();
        } catch (const std::exception& error) {
            KeshLog::sharedObject().warning(std::string("KeshAsync: block failed: ") + error.what());
        } catch (...) {
            KeshLog::sharedObject().warning("KeshAsync: block failed");
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    int idle_ = 0;
    int threads_ = 0;
    const int limit_ = std::max(4, static_cast<int>(std::thread::hardware_concurrency()));
};

Pool& pool() {
    // Never destroyed: workers wait on it until the process ends.
    alignas(Pool) static unsigned char storage[sizeof(Pool)];
    static Pool* instance = new (storage) Pool();
    return *instance;
}

}  // namespace

void KeshAsync::async(std::function<void()> block) {
    if (!block) return;
    pool().start(std::move(block));
}

}  // namespace keshkit
