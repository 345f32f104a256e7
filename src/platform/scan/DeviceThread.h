#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// A thread of its own that runs queued blocks in order, for device
// libraries that must be called from one thread. The start and finish
// hooks run on that thread before the first block and after the last.
class DeviceThread {
public:
    DeviceThread(std::function<void()> start = {}, std::function<void()> finish = {});
    ~DeviceThread();
    DeviceThread(const DeviceThread&) = delete;
    DeviceThread& operator=(const DeviceThread&) = delete;

    void async(std::function<void()> block);
    // Waits for the block; never call it from this thread itself.
    void sync(const std::function<void()>& block);
    bool isCurrent() const;

private:
    void run();

    std::function<void()> start_;
    std::function<void()> finish_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> blocks_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace platform
