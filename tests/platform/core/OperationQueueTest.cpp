#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/BlockOperation.h"
#include "platform/core/OperationQueue.h"
#include "Probe.h"

using namespace platform;
using coretest::Gate;
using coretest::kGrace;
using coretest::kLong;
using coretest::Probe;

namespace {

// An operation whose body records its start and end and waits for its gate.
std::shared_ptr<BlockOperation> recording(Probe& probe, const std::string& name, Gate* gate = nullptr) {
    return BlockOperation::make([&probe, name, gate] {
        probe.record(name + " start");
        if (gate) gate->wait();
        probe.record(name + " end");
    });
}

// Started on its own thread by start(); done when its gate opens.
class AsyncOperation : public Operation {
public:
    explicit AsyncOperation(Probe& probe, Gate& gate) : probe_(probe), gate_(gate) {}
    bool isAsynchronous() const override { return true; }
    bool isExecuting() const override { return executing_.load(); }
    bool isFinished() const override { return finished_.load(); }
    void start() override {
        if (isCancelled()) {
            finish();
            return;
        }
        willChangeValueForKey("isExecuting");
        executing_ = true;
        didChangeValueForKey("isExecuting");
        probe_.record("async start");
        // The worker keeps the operation alive until it has said it finished.
        std::thread([self = std::static_pointer_cast<AsyncOperation>(shared_from_this())] {
            self->gate_.wait();
            self->probe_.record("async end");
            self->finish();
        }).detach();
    }

private:
    void finish() {
        willChangeValueForKey("isFinished");
        willChangeValueForKey("isExecuting");
        executing_ = false;
        finished_ = true;
        didChangeValueForKey("isFinished");
        didChangeValueForKey("isExecuting");
    }
    Probe& probe_;
    Gate& gate_;
    std::atomic<bool> executing_{false};
    std::atomic<bool> finished_{false};
};

}  // namespace

TEST(OperationQueue, DependentStartsOnlyAfterItsDependencyEnds) {
    OperationQueue queue("deps");
    Probe probe;
    // A gives B a chance to start early; with the dependency it never does.
    auto a = BlockOperation::make([&] {
        probe.record("A start");
        probe.waitFor("B start", kGrace);
        probe.record("A end");
    });
    auto b = recording(probe, "B");
    auto c = recording(probe, "C");
    b->addDependency(a);
    c->addDependency(b);
    queue.addOperation(c);
    queue.addOperation(b);
    queue.addOperation(a);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(probe.events(), (std::vector<std::string>{"A start", "A end", "B start", "B end", "C start", "C end"}));
}

TEST(OperationQueue, DependencyAddedWhileQueuedAndSuspendedHolds) {
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(8);
    Probe probe;
    queue.setSuspended(true);
    std::shared_ptr<Operation> previous;
    for (int i = 0; i < 5; ++i) {
        auto op = BlockOperation::make([&probe, i] {
            probe.record("start " + std::to_string(i));
            probe.waitFor("start " + std::to_string(i + 1), std::chrono::milliseconds(50));
            probe.record("end " + std::to_string(i));
        });
        queue.addOperation(op);
        if (previous) op->addDependency(previous);
        previous = op;
    }
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    std::vector<std::string> expected;
    for (int i = 0; i < 5; ++i) {
        expected.push_back("start " + std::to_string(i));
        expected.push_back("end " + std::to_string(i));
    }
    EXPECT_EQ(probe.events(), expected);
}

TEST(OperationQueue, BarrierBuiltFromDependenciesWaitsForEveryEarlierOperation) {
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(8);
    Probe probe;
    Gate gate;
    for (int i = 0; i < 3; ++i) queue.addOperation(recording(probe, "plain" + std::to_string(i), &gate));
    ASSERT_TRUE(probe.waitForCount(3));

    auto makeBarrier = [&](const std::string& name) {
        auto barrier = BlockOperation::make([&probe, name] {
            probe.record(name + " start");
            probe.waitFor("never", std::chrono::milliseconds(30));  // room for an overlap to show
            probe.record(name + " end");
        });
        for (const auto& op : queue.operations()) barrier->addDependency(op);
        queue.addOperation(barrier);
        return barrier;
    };
    makeBarrier("barrier1");
    makeBarrier("barrier2");
    // A plain operation added after the barriers does not wait for them.
    queue.addOperation(recording(probe, "late"));
    ASSERT_TRUE(probe.waitFor("late end"));
    EXPECT_FALSE(probe.contains("barrier1 start"));

    gate.open();
    queue.waitUntilAllOperationsAreFinished();
    for (int i = 0; i < 3; ++i) {
        EXPECT_LT(probe.indexOf("plain" + std::to_string(i) + " end"), probe.indexOf("barrier1 start"));
    }
    EXPECT_LT(probe.indexOf("barrier1 end"), probe.indexOf("barrier2 start"));
}

TEST(OperationQueue, OperationCancelledBeforeItStartsRunsNoBlockButFinishes) {
    OperationQueue queue;
    Probe probe;
    queue.setSuspended(true);
    auto cancelled = BlockOperation::make([&] { probe.record("first block"); });
    cancelled->addExecutionBlock([&] { probe.record("second block"); });
    std::atomic<bool> everExecuting{false};
    auto watch = cancelled->observe([&](std::string_view key, Operation::ChangePhase) {
        if (key == "isExecuting" && cancelled->isExecuting()) everExecuting = true;
    });
    cancelled->setCompletionBlock([&] { probe.record("completion"); });
    auto dependent = recording(probe, "dependent");
    dependent->addDependency(cancelled);
    queue.addOperation(cancelled);
    queue.addOperation(dependent);
    cancelled->cancel();
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();

    EXPECT_TRUE(cancelled->isFinished());
    EXPECT_TRUE(cancelled->isCancelled());
    EXPECT_FALSE(everExecuting.load());
    // The dependent may run before or after the cancelled one is let go.
    auto events = probe.events();
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"completion", "dependent end", "dependent start"}));
}

TEST(OperationQueue, CancelledDependencyOutsideAnyQueueCountsAsSatisfied) {
    OperationQueue queue;
    Probe probe;
    auto neverQueued = BlockOperation::make([] {});
    auto dependent = recording(probe, "dependent");
    dependent->addDependency(neverQueued);
    queue.addOperation(dependent);
    EXPECT_FALSE(probe.waitFor("dependent start", kGrace));
    neverQueued->cancel();
    EXPECT_TRUE(probe.waitFor("dependent end"));
    queue.waitUntilAllOperationsAreFinished();
}

TEST(OperationQueue, CancellingARunningOperationKeepsItsDependentsWaitingUntilItEnds) {
    OperationQueue queue;
    Probe probe;
    Gate gate;
    auto running = recording(probe, "running", &gate);
    auto dependent = recording(probe, "dependent");
    dependent->addDependency(running);
    queue.addOperation(running);
    queue.addOperation(dependent);
    ASSERT_TRUE(probe.waitFor("running start"));
    running->cancel();
    EXPECT_FALSE(probe.waitFor("dependent start", kGrace));
    gate.open();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_LT(probe.indexOf("running end"), probe.indexOf("dependent start"));
}

TEST(OperationQueue, CancelAllLetsAWaitingBarrierRun) {
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    Probe probe;
    Gate gate;
    queue.addOperation(recording(probe, "busy", &gate));
    ASSERT_TRUE(probe.waitFor("busy start"));
    auto plain = recording(probe, "plain");
    queue.addOperation(plain);
    auto barrier = recording(probe, "barrier");
    for (const auto& op : queue.operations()) barrier->addDependency(op);
    queue.addOperation(barrier);
    plain->cancel();
    gate.open();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(probe.events(), (std::vector<std::string>{"busy start", "busy end", "barrier start", "barrier end"}));
}

TEST(OperationQueue, SuspendedQueueKeepsOperationsQueuedUntilResumed) {
    OperationQueue queue;
    Probe probe;
    Gate gate;
    queue.addOperation(recording(probe, "running", &gate));
    ASSERT_TRUE(probe.waitFor("running start"));
    queue.setSuspended(true);
    EXPECT_TRUE(queue.isSuspended());
    queue.addOperation(recording(probe, "queued"));
    // The running one goes on; the queued one stays.
    gate.open();
    ASSERT_TRUE(probe.waitFor("running end"));
    EXPECT_FALSE(probe.waitFor("queued start", kGrace));
    EXPECT_EQ(queue.operationCount(), 1u);
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(probe.contains("queued end"));
}

TEST(OperationQueue, ExecutionBlocksRunAtTheSameTimeAndTheOperationEndsWhenAllReturned) {
    OperationQueue queue;
    constexpr int kBlocks = 4;
    std::mutex mutex;
    std::condition_variable allArrived;
    int arrived = 0;
    std::atomic<int> togetherCount{0};
    std::atomic<int> returned{0};
    auto op = std::make_shared<BlockOperation>();
    for (int i = 0; i < kBlocks; ++i) {
        op->addExecutionBlock([&] {
            std::unique_lock lock(mutex);
            ++arrived;
            allArrived.notify_all();
            // Only blocks that run at the same time can all get past this.
            if (allArrived.wait_for(lock, kLong, [&] { return arrived == kBlocks; })) ++togetherCount;
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ++returned;
        });
    }
    std::atomic<int> returnedAtCompletion{-1};
    op->setCompletionBlock([&] { returnedAtCompletion = returned.load(); });
    queue.addOperation(op);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(togetherCount.load(), kBlocks);
    EXPECT_EQ(returnedAtCompletion.load(), kBlocks);
    EXPECT_TRUE(op->isFinished());
}

TEST(OperationQueue, ChangeCallbackReportsCountsInOrderAndOnSuspension) {
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    Probe probe;
    std::mutex mutex;
    std::vector<std::string> notices;
    auto observation = queue.addChangeObserver([&](const OperationQueue::Change& change) {
        std::string text = std::string(change.keyPath) + "=" +
                           (change.keyPath == OperationQueue::kSuspended ? std::string(change.suspended ? "yes" : "no")
                                                                         : std::to_string(change.operationCount));
        {
            std::lock_guard lock(mutex);
            notices.push_back(text);
        }
        probe.record(text);
    });
    queue.setSuspended(true);
    // Each later operation waits until the removal before it has been told,
    // so that the order of notices is fixed.
    queue.addOperation(BlockOperation::make([] {}));
    queue.addOperation(BlockOperation::make([&] { probe.waitFor("operationCount=2"); }));
    queue.addOperation(BlockOperation::make([&] { probe.waitFor("operationCount=1"); }));
    queue.setSuspended(false);
    ASSERT_TRUE(probe.waitFor("operationCount=0"));
    std::lock_guard lock(mutex);
    EXPECT_EQ(notices, (std::vector<std::string>{"suspended=yes", "operationCount=1", "operationCount=2",
                                                 "operationCount=3", "suspended=no", "operationCount=2",
                                                 "operationCount=1", "operationCount=0"}));
}

TEST(OperationQueue, ChangeCallbackRunsAfterTheChangeAndOutsideTheLocks) {
    OperationQueue queue;
    Probe probe;
    std::atomic<bool> addedFromCallback{false};
    std::atomic<int> mismatches{0};
    auto observation = queue.addChangeObserver([&](const OperationQueue::Change& change) {
        // Reading the queue and adding to it from here must not deadlock.
        std::size_t count = queue.operationCount();
        (void)queue.operations();
        (void)queue.isSuspended();
        if (change.keyPath == OperationQueue::kOperationCount && change.operationCount == 1 && queue.isSuspended() &&
            count != 1) {
            ++mismatches;
        }
        if (!addedFromCallback.exchange(true)) {
            queue.addOperation(recording(probe, "from callback"));
        }
    });
    queue.setSuspended(true);  // the first notice adds the operation
    EXPECT_EQ(queue.operationCount(), 1u);
    queue.setSuspended(false);
    queue.addOperation(recording(probe, "plain"));
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(probe.contains("from callback end"));
    EXPECT_TRUE(probe.contains("plain end"));
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(OperationQueue, ObserverIsNoLongerCalledOnceItsObservationIsGone) {
    OperationQueue queue;
    std::atomic<int> calls{0};
    {
        auto observation = queue.addChangeObserver([&](const OperationQueue::Change&) { ++calls; });
        queue.setSuspended(true);
    }
    queue.setSuspended(false);
    queue.addOperation(BlockOperation::make([] {}));
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(calls.load(), 1);
}

TEST(OperationQueue, CompletionBlockRunsOnceAfterFinishBeforeTheQueueLetsGo) {
    OperationQueue queue;
    std::atomic<int> completions{0};
    std::atomic<bool> finishedInCompletion{false};
    std::vector<std::shared_ptr<Operation>> operations;
    for (int i = 0; i < 10; ++i) {
        auto op = BlockOperation::make([] {});
        Operation* raw = op.get();
        op->setCompletionBlock([&, raw] {
            ++completions;
            if (raw->isFinished()) finishedInCompletion = true;
        });
        operations.push_back(op);
    }
    operations[3]->cancel();
    queue.addOperations(operations, false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(completions.load(), 10);
    EXPECT_TRUE(finishedInCompletion.load());
    for (const auto& op : operations) EXPECT_FALSE(op->hasCompletionBlock());
}

TEST(OperationQueue, WaitingReturnsOnceEveryOperationHasRun) {
    OperationQueue queue("wait");
    queue.setMaxConcurrentOperationCount(3);
    std::atomic<int> done{0};
    std::atomic<int> concurrent{0};
    std::atomic<int> peak{0};
    std::vector<std::shared_ptr<Operation>> batch;
    for (int i = 0; i < 30; ++i) {
        batch.push_back(BlockOperation::make([&] {
            int now = ++concurrent;
            int seen = peak.load();
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --concurrent;
            ++done;
        }));
    }
    queue.addOperations(batch, true);
    EXPECT_EQ(done.load(), 30);
    EXPECT_LE(peak.load(), 3);
    for (int i = 0; i < 10; ++i) queue.addOperationWithBlock([&] { ++done; });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(done.load(), 40);
    EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(OperationQueue, AsynchronousSubclassCountsAsRunningUntilItSaysFinished) {
    OperationQueue queue;
    Probe probe;
    Gate gate;
    auto async = std::make_shared<AsyncOperation>(probe, gate);
    auto after = recording(probe, "after");
    after->addDependency(async);
    queue.addOperation(async);
    queue.addOperation(after);
    ASSERT_TRUE(probe.waitFor("async start"));
    EXPECT_FALSE(probe.waitFor("after start", kGrace));
    EXPECT_EQ(queue.operationCount(), 2u);
    gate.open();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(probe.events(), (std::vector<std::string>{"async start", "async end", "after start", "after end"}));
}

TEST(OperationQueue, HigherQueuePriorityStartsFirst) {
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    Probe probe;
    queue.setSuspended(true);
    struct Case {
        const char* name;
        Operation::QueuePriority priority;
    };
    for (const Case& c : {Case{"low", Operation::QueuePriority::low}, Case{"normal", Operation::QueuePriority::normal},
                          Case{"veryHigh", Operation::QueuePriority::veryHigh},
                          Case{"veryLow", Operation::QueuePriority::veryLow}, Case{"normal2", Operation::QueuePriority::normal}}) {
        auto op = BlockOperation::make([&probe, name = std::string(c.name)] { probe.record(name); });
        op->setQueuePriority(c.priority);
        queue.addOperation(op);
    }
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(probe.events(), (std::vector<std::string>{"veryHigh", "normal", "normal2", "low", "veryLow"}));
}

TEST(OperationQueue, RefusesAnOperationTwiceAndSurvivesAThrowingBody) {
    OperationQueue queue;
    std::atomic<int> runs{0};
    auto op = BlockOperation::make([&] { ++runs; });
    op->addExecutionBlock([] { throw std::runtime_error("broken block"); });
    queue.setSuspended(true);
    queue.addOperation(op);
    queue.addOperation(op);
    EXPECT_EQ(queue.operationCount(), 1u);
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(op->isFinished());
    queue.addOperation(op);  // finished: refused
    EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(OperationQueue, StateNoticesComeWillBeforeDid) {
    auto op = BlockOperation::make([] {});
    std::vector<std::string> notices;
    auto observation = op->observe([&](std::string_view key, Operation::ChangePhase phase) {
        notices.push_back(std::string(phase == Operation::ChangePhase::willChange ? "will " : "did ") + std::string(key));
    });
    op->start();
    EXPECT_EQ(notices, (std::vector<std::string>{"will isExecuting", "did isExecuting", "will isFinished",
                                                 "will isExecuting", "did isFinished", "did isExecuting"}));
    EXPECT_TRUE(op->waitUntilFinished(kLong));
}

TEST(OperationQueue, QueueGoneWhileOperationsRunLetsThemFinish) {
    Probe probe;
    Gate gate;
    auto op = recording(probe, "orphan", &gate);
    {
        OperationQueue queue;
        queue.addOperation(op);
        ASSERT_TRUE(probe.waitFor("orphan start"));
    }
    gate.open();
    EXPECT_TRUE(op->waitUntilFinished(kLong));
}

TEST(OperationQueue, StartRefusesAnOperationWhoseDependenciesAreNotSatisfied) {
    Probe probe;
    auto dependency = BlockOperation::make([] {});
    auto op = recording(probe, "op");
    op->addDependency(dependency);
    op->start();
    EXPECT_FALSE(op->isFinished());
    EXPECT_FALSE(op->isExecuting());
    EXPECT_FALSE(probe.contains("op start"));
    dependency->start();
    ASSERT_TRUE(op->isReady());
    op->start();
    EXPECT_TRUE(op->isFinished());
    EXPECT_TRUE(probe.contains("op end"));
}
