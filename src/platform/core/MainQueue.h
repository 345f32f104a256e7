#pragma once

#include <functional>

namespace platform {

// The main thread is Qt's GUI thread (the thread of the application object).
class MainQueue {
public:
    // Runs the block later on the main thread; returns at once.
    static void async(std::function<void()> block);
    // Runs the block on the main thread and returns after it ran. Already on
    // the main thread it runs inline, so it never deadlocks.
    static void sync(const std::function<void()>& block);
    static bool isMainThread();
    // An executor that posts to the main queue, for APIs that take one.
    static std::function<void(std::function<void()>)> executor();
};

}  // namespace platform
