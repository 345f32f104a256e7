/*
 * Exercises the operation that runs its body under a stop token, and the task helper built for the
 * same purpose. Gates make the timing certain: a body announces that it has started and then holds
 * until the test releases or cancels it, so the states in between can be examined. The operation
 * tests also record the change notices, whose order is what queues and dependents go by. The task
 * tests choose where a body runs by passing an executor or leaving it out.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/libs/extensions/MakeTask.h"
#include "app/libs/extensions/ZvAsyncOperation.h"
#include "platform/core/BlockOperation.h"
#include "platform/core/MainQueue.h"
#include "platform/core/OperationQueue.h"
#include "support/EventLoop.h"
#include "support/Gate.h"

using namespace vellumo;
using platform::Operation;

namespace {

constexpr auto kLong = std::chrono::seconds(20);

using Gate = testsupport::Gate;

// An operation whose body the test controls from outside. Wait for started before checking the
// running state, then open release or call cancel; ended opens just before the body returns, so
// the operation may not be finished yet at that moment.
class GatedOperation : public ZvAsyncOperation {
public:
    void mainAsync(std::stop_token stopToken) override {
        started.open();
        // Ends on its gate, or when asked to stop.
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // The release gate does not signal this condition variable, so the loop looks at it again
        // after 5 ms at most; a stop request wakes the wait directly through the token.
        while (!release.isOpen() && !stopToken.stop_requested()) {
            wake.wait_for(lock, stopToken, std::chrono::milliseconds(5), [] { return false; });
        }
        // Stored before ended opens, so a test that has waited for ended reads the final value.
        sawStop = stopToken.stop_requested();
        ended.open();
    }
    Gate started;
    Gate release;
    Gate ended;
    std::atomic<bool> sawStop{false};
};

std::vector<std::string> noticeLog(Operation& op, std::mutex& mutex, std::vector<std::string>& out,
                                   std::vector<platform::Observation>& keep) {
    // The callback refers to the caller's mutex and list, so both must outlive the observation.
    // The tests declare keep last of the three, which destroys it first.
    keep.push_back(op.observe([&](std::string_view key, Operation::ChangePhase phase) {
        // Notices come on the job's thread as well as the test's, so each append takes the lock.
        std::lock_guard lock(mutex);
        out.push_back(std::string(phase == Operation::ChangePhase::willChange ? "will " : "did ") + std::string(key));
    }));
    return {};
}

}  // namespace

TEST(ZvAsyncOperation, StatesHaveTheirRawValuesAndKeys) {
    struct Case {
        ZvAsyncOperation::State state;
        const char* raw;
        const char* key;
    };
    for (const Case& c : {Case{ZvAsyncOperation::State::ready, "ready", "isReady"},
                          Case{ZvAsyncOperation::State::executing, "executing", "isExecuting"},
                          Case{ZvAsyncOperation::State::finished, "finished", "isFinished"}}) {
        EXPECT_EQ(ZvAsyncOperation::rawValue(c.state), c.raw);
        EXPECT_EQ(ZvAsyncOperation::observationKey(c.state), c.key);
        EXPECT_EQ(ZvAsyncOperation::stateFromRawValue(c.raw), c.state);
    }
    // Near misses: matching is exact, so a different case, the observation key or a trailing space
    // gives no state.
    for (const char* text : {"Ready", "", "isReady", "done", "finished "}) {
        EXPECT_FALSE(ZvAsyncOperation::stateFromRawValue(text).has_value()) << text;
    }
}

TEST(ZvAsyncOperation, StartOnACancelledOperationFinishesAtOnceWithoutAJob) {
    auto op = std::make_shared<GatedOperation>();
    std::mutex mutex;
    std::vector<std::string> notices;
    std::vector<platform::Observation> keep;
    noticeLog(*op, mutex, notices, keep);
    // Cancelled before start, so the body must be skipped while the operation still reaches
    // finished; otherwise a queue or a dependent would wait for it forever.
    op->cancel();
    op->start();
    EXPECT_TRUE(op->isFinished());
    EXPECT_FALSE(op->isExecuting());
    // The gate must stay shut, so this wait is expected to run out; 100 ms leaves time for a
    // wrongly started job to show itself.
    EXPECT_FALSE(op->started.wait(std::chrono::milliseconds(100)));
    std::lock_guard lock(mutex);
    for (const auto& n : notices) EXPECT_NE(n, "did isExecuting") << "only the finish, never the execution, is told";
}

TEST(ZvAsyncOperation, IsMarkedFinishedWhenItsBodyReturns) {
    platform::OperationQueue queue;
    auto op = std::make_shared<GatedOperation>();
    std::mutex mutex;
    std::vector<std::string> notices;
    std::vector<platform::Observation> keep;
    noticeLog(*op, mutex, notices, keep);
    queue.addOperation(op);
    // Without this wait the queue might not have started the job yet, and the checks below would
    // depend on timing.
    ASSERT_TRUE(op->started.wait());
    EXPECT_TRUE(op->isExecuting());
    EXPECT_FALSE(op->isReady()) << "not ready once started, although it has no dependencies";
    EXPECT_EQ(queue.operationCount(), 1u);
    op->release.open();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(op->isFinished());
    EXPECT_FALSE(op->isExecuting());
    // The queue lets go at "did isFinished"; the last notice follows on the job's thread.
    for (int i = 0; i < 20000; ++i) {
        {
            std::lock_guard lock(mutex);
            // Two transitions with two keys each, told before and after, make 2 x 2 x 2 = 8
            // notices. The lock is let go between looks so the job's thread can append, and the
            // loop gives up after some 20 seconds.
            if (notices.size() >= 8) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard lock(mutex);
    // ready -> executing, then executing -> finished: each will-change before
    // the change, each did-change after it.
    EXPECT_EQ(notices, (std::vector<std::string>{"will isExecuting", "will isReady", "did isExecuting", "did isReady",
                                                 "will isFinished", "will isExecuting", "did isFinished",
                                                 "did isExecuting"}));
}

TEST(ZvAsyncOperation, CancelWhileExecutingStopsTheJobButTheStateWaitsForTheBody) {
    platform::OperationQueue queue;
    auto op = std::make_shared<GatedOperation>();
    auto dependent = platform::BlockOperation::make([] {});
    // The dependent can run only once the operation counts as finished, so its own finish proves
    // that cancelling did not leave the chain hanging.
    dependent->addDependency(op);
    queue.addOperation(op);
    queue.addOperation(dependent);
    ASSERT_TRUE(op->started.wait());
    // The release gate is never opened here, so only the stop request can end the body.
    op->cancel();
    ASSERT_TRUE(op->ended.wait());
    EXPECT_TRUE(op->sawStop.load());
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(op->isFinished());
    EXPECT_TRUE(dependent->isFinished());
}

TEST(ZvAsyncOperationDeathTest, MainAndTheBaseBodyStopTheProcess) {
    // This style runs the test binary anew for the child instead of only forking, which matters
    // because earlier tests may have left threads behind.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ZvAsyncOperation op;
            op.main();
        },
        "");
    EXPECT_DEATH(
        {
            ZvAsyncOperation op;
            op.mainAsync(std::stop_token());
        },
        "");
}

TEST(MakeTask, RunsOnAPoolThreadWithNameAndStopToken) {
    // Starts with the opposite of the expected result, so the check at the end also proves that
    // the body assigned it.
    std::atomic<bool> onMain{true};
    std::atomic<bool> stopSeen{false};
    Gate running;
    TaskHandle task = makeTask(
        [&](std::stop_token token) {
            onMain = platform::MainQueue::isMainThread();
            running.open();
            while (!token.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stopSeen = true;
        },
        "worker", TaskPriority::utility);
    EXPECT_EQ(task.name(), "worker");
    ASSERT_TRUE(running.wait());
    // Certain at this point: the body has opened its gate and loops until it is asked to stop,
    // which happens only below.
    EXPECT_FALSE(task.isFinished());
    task.cancel();
    EXPECT_TRUE(task.wait(kLong));
    EXPECT_TRUE(task.isCancelled());
    EXPECT_TRUE(stopSeen.load());
    EXPECT_FALSE(onMain.load());
}

TEST(MakeTask, BoundToTheMainExecutorRunsOnTheMainThread) {
    std::atomic<bool> onMain{false};
    TaskHandle task = makeTask([&] { onMain = platform::MainQueue::isMainThread(); }, std::nullopt, std::nullopt,
                               platform::MainQueue::executor());
    // Spins instead of blocking, since the body needs this very thread to become free before it
    // can run.
    ASSERT_TRUE(testsupport::spinUntil([&] { return task.isFinished(); }));
    EXPECT_TRUE(onMain.load());
}

TEST(MakeTask, CancelledBeforeItRunsSkipsTheBodyAndAThrowingBodyIsContained) {
    std::atomic<bool> ran{false};
    std::vector<std::function<void()>> parked;
    // Parks the job instead of running it, so the cancel below surely comes before the body
    // starts.
    platform::Executor holding = [&](std::function<void()> job) { parked.push_back(std::move(job)); };
    TaskHandle task = makeTask([&] { ran = true; }, std::nullopt, std::nullopt, holding);
    task.cancel();
    // Even a job handed over late must run its wrapper, which skips the body but marks the task
    // finished.
    for (auto& job : parked) job();
    EXPECT_TRUE(task.isFinished());
    EXPECT_FALSE(ran.load());

    // An exception leaving a thread's function would end the process, so reaching a normal finish
    // shows that it was caught on the way.
    TaskHandle failing = makeTask([] { throw std::runtime_error("boom"); });
    EXPECT_TRUE(failing.wait(kLong));
}
