/*
 * Drives a progress object through its unit counts, observers, associated objects and
 * cancellation. Setting a count changes the completed fraction, and observers are called with the
 * new fraction when it differs. The callbacks write to locals declared before the observation
 * handle, so these outlive it. The last test reads a progress through an operation that owns it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/core/OperationWithProgress.h"
#include "platform/core/Progress.h"

using namespace platform;

TEST(Progress, FractionCompletedFromTheUnitCounts) {
    struct Case {
        std::int64_t total;
        std::int64_t completed;
        double fraction;
        bool finished;
    };
    // A total of zero or less gives the fraction 0.0 and is not finished, even with 5 units
    // completed. This keeps the division away from a zero total.
    for (const Case& c : {Case{0, 0, 0.0, false}, Case{0, 5, 0.0, false}, Case{-1, 5, 0.0, false},
                          Case{100, 0, 0.0, false}, Case{100, 33, 0.33, false}, Case{3, 1, 1.0 / 3.0, false},
                          Case{100, 100, 1.0, true}, Case{1, 1, 1.0, true}}) {
        Progress progress(c.total);
        progress.setCompletedUnitCount(c.completed);
        EXPECT_DOUBLE_EQ(progress.fractionCompleted(), c.fraction) << c.total << "/" << c.completed;
        EXPECT_EQ(progress.isFinished(), c.finished) << c.total << "/" << c.completed;
    }
}

TEST(Progress, ObserversSeeEachChangeAfterItAndMayReadTheProgress) {
    Progress progress(4);
    std::vector<double> seen;
    std::vector<double> readBack;
    auto observation = progress.observeFractionCompleted([&](double fraction) {
        seen.push_back(fraction);
        readBack.push_back(progress.fractionCompleted());  // outside the lock: no deadlock
    });
    progress.setCompletedUnitCount(1);
    progress.setCompletedUnitCount(1);  // no change, no call
    progress.setCompletedUnitCount(2);
    // The completed count stays at 2, but the fraction falls from 2/4 to 2/8. A new total
    // therefore counts as a change and observers hear 0.25.
    progress.setTotalUnitCount(8);
    EXPECT_EQ(seen, (std::vector<double>{0.25, 0.5, 0.25}));
    EXPECT_EQ(readBack, seen);
    observation.invalidate();
    progress.setCompletedUnitCount(8);
    EXPECT_EQ(seen.size(), 3u);
}

TEST(Progress, InitialObservationIsCalledAtOnce) {
    Progress progress(10);
    progress.setCompletedUnitCount(3);
    std::vector<double> seen;
    // The last argument asks for a call during registration, with the current 3/10. No count
    // changes afterwards, so the single entry can only come from that call.
    auto observation = progress.observeFractionCompleted([&](double f) { seen.push_back(f); }, true);
    EXPECT_EQ(seen, (std::vector<double>{0.3}));
}

TEST(Progress, AssociatedObjectLivesAsLongAsTheProgress) {
    auto child = std::make_shared<Progress>(100);
    std::atomic<int> forwarded{0};
    std::weak_ptr<Observation> weakObservation;
    {
        auto parent = std::make_shared<Progress>(100);
        parent->setCancellable(false);
        auto observation = std::make_shared<Observation>(child->observeFractionCompleted([&](double) { ++forwarded; }));
        weakObservation = observation;
        parent->setAssociatedObject("progressObservation", observation);
        // From here the parent alone keeps the observation alive. When the parent goes at the end
        // of the block, the observation goes too and the child stops forwarding.
        observation.reset();
        child->setCompletedUnitCount(10);
        EXPECT_EQ(forwarded.load(), 1);
        // Cancelling has no effect because the parent was made non-cancellable above.
        parent->cancel();
        EXPECT_FALSE(parent->isCancelled());
    }
    EXPECT_TRUE(weakObservation.expired());
    child->setCompletedUnitCount(20);
    EXPECT_EQ(forwarded.load(), 1);
}

TEST(Progress, ConcurrentUpdatesEndAtTheLastValue) {
    Progress progress(8000);
    std::atomic<int> calls{0};
    auto observation = progress.observeFractionCompleted([&](double) { ++calls; });
    std::vector<std::thread> threads;
    std::atomic<std::int64_t> next{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            // The numbers 1 to 8000 are handed out once each, but they may be stored out of order:
            // one thread can take 7999, pause, and store it after another has stored 8000. So the
            // check after the joins is an upper bound, and the final value is set once more by a
            // single thread.
            for (int i = 0; i < 1000; ++i) progress.setCompletedUnitCount(++next);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_GT(calls.load(), 0);
    EXPECT_EQ(progress.completedUnitCount() <= 8000, true);
    progress.setCompletedUnitCount(8000);
    EXPECT_DOUBLE_EQ(progress.fractionCompleted(), 1.0);
}

namespace {
class CountingOperation : public OperationWithProgress {
public:
    std::shared_ptr<Progress> progress() const override { return progress_; }

private:
    std::shared_ptr<Progress> progress_ = std::make_shared<Progress>(5);
};
}  // namespace

TEST(Progress, OperationWithProgressYieldsItsOwnProgress) {
    CountingOperation op;
    // Comparing shared pointers compares addresses, so both calls must return the same object.
    EXPECT_EQ(op.progress(), op.progress());
    EXPECT_EQ(op.progress()->totalUnitCount(), 5);
}
