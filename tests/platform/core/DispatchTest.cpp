#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/DispatchGroup.h"
#include "platform/core/GlobalQueue.h"
#include "platform/core/SerialQueue.h"
#include "Probe.h"

using namespace platform;
using coretest::Gate;
using coretest::kGrace;
using coretest::kLong;
using coretest::Probe;

TEST(DispatchGroup, WaitTimesOutWhileEnteredAndReturnsOnceLeft) {
    DispatchGroup group;
    EXPECT_TRUE(group.wait(std::chrono::milliseconds(0)));
    group.enter();
    group.enter();
    EXPECT_FALSE(group.wait(std::chrono::milliseconds(20)));
    group.leave();
    EXPECT_FALSE(group.wait(std::chrono::milliseconds(20)));
    std::thread leaver([&] { group.leave(); });
    EXPECT_TRUE(group.wait(kLong));
    leaver.join();
}

TEST(DispatchGroup, NotifyRunsOnceTheGroupIsEmptyOnItsExecutor) {
    DispatchGroup group;
    Probe probe;
    std::atomic<int> viaExecutor{0};
    Executor counting = [&](std::function<void()> block) {
        ++viaExecutor;
        block();
    };
    for (int i = 0; i < 5; ++i) group.enter();
    group.notify([&] { probe.record("notified"); }, counting);
    std::vector<std::thread> leavers;
    for (int i = 0; i < 5; ++i) {
        leavers.emplace_back([&, i] {
            probe.record("left " + std::to_string(i));
            group.leave();
        });
    }
    for (auto& t : leavers) t.join();
    ASSERT_TRUE(probe.waitFor("notified"));
    EXPECT_EQ(probe.indexOf("notified"), 5);
    EXPECT_EQ(viaExecutor.load(), 1);
    // Already empty: at once, on the shared pool.
    group.notify([&] { probe.record("again"); });
    EXPECT_TRUE(probe.waitFor("again"));
}

TEST(DispatchGroup, LeaveWithoutEnterIsIgnored) {
    DispatchGroup group;
    group.leave();
    group.enter();
    EXPECT_FALSE(group.wait(std::chrono::milliseconds(10)));
    group.leave();
    EXPECT_TRUE(group.wait(std::chrono::milliseconds(0)));
}

TEST(DispatchGroup, AsyncBlocksAreWaitedFor) {
    DispatchGroup group;
    std::atomic<int> done{0};
    for (int i = 0; i < 16; ++i) group.async([&] { ++done; });
    EXPECT_TRUE(group.wait(kLong));
    EXPECT_EQ(done.load(), 16);
}

TEST(SerialQueue, BlocksRunOneAtATimeInOrder) {
    SerialQueue queue("serial.order", QualityOfService::userInteractive);
    std::vector<int> order;  // unguarded: only the queue's serial order protects it
    int inside = 0;
    int overlaps = 0;
    for (int i = 0; i < 200; ++i) {
        if (i % 3 == 0) {
            queue.sync([&, i] {
                if (++inside != 1) ++overlaps;
                order.push_back(i);
                --inside;
            });
        } else {
            queue.async([&, i] {
                if (++inside != 1) ++overlaps;
                order.push_back(i);
                --inside;
            });
        }
    }
    int size = queue.sync([&] { return static_cast<int>(order.size()); });
    EXPECT_EQ(size, 200);
    std::vector<int> expected(200);
    for (int i = 0; i < 200; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
    EXPECT_EQ(overlaps, 0);
}

TEST(SerialQueue, SyncWaitsForTheBlocksBeforeIt) {
    SerialQueue queue("serial.wait");
    Probe probe;
    Gate gate;
    queue.async([&] {
        probe.record("async start");
        gate.wait();
        probe.record("async end");
    });
    ASSERT_TRUE(probe.waitFor("async start"));
    std::thread syncCaller([&] { queue.sync([&] { probe.record("sync"); }); });
    EXPECT_FALSE(probe.waitFor("sync", kGrace));
    gate.open();
    syncCaller.join();
    EXPECT_EQ(probe.events(), (std::vector<std::string>{"async start", "async end", "sync"}));
}

TEST(SerialQueue, SyncFromManyThreadsIsMutuallyExclusive) {
    SerialQueue queue("serial.guard");
    long counter = 0;  // guarded only by the queue; ThreadSanitizer checks it
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) queue.sync([&] { ++counter; });
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(queue.sync([&] { return counter; }), 4000);
}

TEST(GlobalQueue, LowPriorityQueueRunsOnThreadsOfLowerPriority) {
    Probe probe;
    std::atomic<int> niceness{-100};
    GlobalQueue::lowPriority().async([&] {
        errno = 0;
        niceness = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        probe.record("ran");
    });
    ASSERT_TRUE(probe.waitFor("ran"));
    // Ten steps nicer than the program, also when it was started nicer.
    int own = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    EXPECT_EQ(niceness.load(), std::min(19, own + 10));
    GlobalQueue::global(QualityOfService::userInitiated).executor()([&] { probe.record("default"); });
    EXPECT_TRUE(probe.waitFor("default"));
}
