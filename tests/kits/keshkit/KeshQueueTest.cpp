#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "kits/keshkit/KeshAsync.h"
#include "kits/keshkit/KeshQueue.h"
#include "support/EventLoop.h"

using namespace keshkit;

namespace {
bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }
}  // namespace

TEST(KeshAsync, RunsInTheBackgroundAndReturnsAtOnce) {
    std::atomic<bool> release{false};
    std::atomic<bool> ran{false};
    std::atomic<bool> onMain{true};
    KeshAsync::async([&] {
        onMain = onMainThread();
        while (!release) std::this_thread::yield();  // async returned to us while this still waits
        ran = true;
    });
    EXPECT_FALSE(ran.load());
    release = true;
    ASSERT_TRUE(testsupport::spinUntil([&] { return ran.load(); }));
    EXPECT_FALSE(onMain.load());
    // A block that throws is contained; the pool goes on.
    std::atomic<bool> after{false};
    KeshAsync::async([] { throw std::runtime_error("broken"); });
    KeshAsync::async([&] { after = true; });
    EXPECT_TRUE(testsupport::spinUntil([&] { return after.load(); }));
}

TEST(KeshQueue, MainRunsOnTheMainQueueAsyncOrWaiting) {
    // From the main thread: async returns first, sync runs inline.
    bool asyncRan = false;
    KeshQueue::main(true, [&] { asyncRan = true; });
    EXPECT_FALSE(asyncRan);
    bool syncRan = false;
    KeshQueue::main(false, [&] { syncRan = onMainThread(); });
    EXPECT_TRUE(syncRan);
    EXPECT_TRUE(testsupport::spinUntil([&] { return asyncRan; }));

    // From a worker: waiting returns after the block ran on the main thread.
    std::atomic<bool> done{false};
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> ranBeforeReturn{false};
    std::atomic<int> asyncFromWorker{0};
    std::thread worker([&] {
        KeshQueue::main(false, [&] { ranOnMain = onMainThread(); });
        ranBeforeReturn = ranOnMain.load();
        KeshQueue::main(true, [&] { asyncFromWorker = onMainThread() ? 1 : 2; });
        KeshQueue::main(false, [] { throw std::runtime_error("contained"); });
        done = true;
    });
    ASSERT_TRUE(testsupport::spinUntil([&] { return done.load() && asyncFromWorker.load() != 0; }));
    worker.join();
    EXPECT_TRUE(ranBeforeReturn.load());
    EXPECT_EQ(asyncFromWorker.load(), 1);
}
