#include "platform/core/MainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/core/PlatformLog.h"

namespace platform {
namespace {

// Qt's event queue hands blocks over under its own locks, which thread
// checkers (ThreadSanitizer) cannot see. Passing this mutex on both sides
// makes the hand-over visible to them; it is never held for long.
std::mutex& handOver() {
    static std::mutex mutex;
    return mutex;
}

// Releases a waiting caller when the posted call has run, or when Qt drops it
// unrun (the application going away), whichever comes first.
struct Waiter {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    void finish() {
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_all();
    }
};

struct Releaser {
    explicit Releaser(std::shared_ptr<Waiter> waiter) : waiter(std::move(waiter)) {}
    ~Releaser() { waiter->finish(); }
    std::shared_ptr<Waiter> waiter;
};

}  // namespace

bool MainQueue::isMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void MainQueue::async(std::function<void()> block) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        platformLog(kPlatformLogWarning, "MainQueue: no application object, block dropped");
        return;
    }
    // Held while posting, so that posts from several threads are ordered
    // for the checkers too (Qt's own lock around its event list is not seen).
    std::lock_guard lock(handOver());
    QMetaObject::invokeMethod(
        app,
        [block = std::move(block)] {
            { std::lock_guard lock(handOver()); }
            block();
        },
        Qt::QueuedConnection);
}

void MainQueue::sync(const std::function<void()>& block) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || isMainThread()) {
        block();
        return;
    }
    auto waiter = std::make_shared<Waiter>();
    auto releaser = std::make_shared<Releaser>(waiter);
    {
        std::lock_guard posting(handOver());
        QMetaObject::invokeMethod(
            app,
            [&block, releaser]() mutable {
                { std::lock_guard lock(handOver()); }
                block();
                releaser.reset();
            },
            Qt::QueuedConnection);
    }
    releaser.reset();
    std::unique_lock lock(waiter->mutex);
    waiter->done.wait(lock, [&] { return waiter->finished; });
}

std::function<void(std::function<void()>)> MainQueue::executor() {
    return [](std::function<void()> block) { MainQueue::async(std::move(block)); };
}

}  // namespace platform
