/*
 * Checks both debouncers, the one that runs its action on the main thread and the one that runs it
 * elsewhere. Each test makes requests, lets the event loop spin until something has happened, and
 * then spins on for a quiet period to show that nothing more follows. Letting a debouncer go must
 * drop a waiting action and log that once. The asynchronous one keeps its work in a separate state
 * object, which a test can hold on to after the debouncer is gone.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "app/libs/extensions/ZvDebouncer.h"
#include "app/libs/extensions/ZvDebouncerAsync.h"
#include "support/LogCapture.h"
#include "platform/core/MainQueue.h"
#include "support/EventLoop.h"

using namespace vellumo;
using namespace std::chrono_literals;

namespace {

// Several intervals: time enough for an action that should not run to show.
constexpr double kInterval = 0.03;
// Ten times the 30 ms interval, so a late action has ample time to appear even on a slow machine.
constexpr auto kQuiet = 300ms;

int countOf(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

}  // namespace

TEST(ZvDebouncer, ABurstRunsOnlyTheLatestActionOnceOnTheMainThread) {
    ZvDebouncer debouncer(kInterval);
    std::atomic<int> runs{0};
    std::atomic<int> last{-1};
    std::atomic<bool> onMain{false};
    // The calls follow one another without spinning, so each replaces the one before: of the
    // values 0 to 4 only 4 may arrive.
    for (int i = 0; i < 5; ++i) {
        debouncer.call([&, i] {
            ++runs;
            last = i;
            onMain = platform::MainQueue::isMainThread();
        });
    }
    ASSERT_TRUE(testsupport::spinUntil([&] { return runs.load() > 0; }));
    // Seeing the first run is not enough; a second one from the same burst would come only after
    // it.
    testsupport::spinFor(kQuiet);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(last.load(), 4);
    EXPECT_TRUE(onMain.load());
    EXPECT_FALSE(debouncer.hasPendingAction());
    // A later request runs again.
    debouncer.call([&] { ++runs; });
    EXPECT_TRUE(testsupport::spinUntil([&] { return runs.load() == 2; }));
}

TEST(ZvDebouncer, LettingItGoDropsThePendingActionWithOneDebugLine) {
    struct Case {
        const char* name;
        bool pending;
    };
    for (const Case& c : {Case{"with a pending action", true}, Case{"without one", false}}) {
        // New for each case, so the expected single line cannot be mixed with that of the case
        // before.
        testsupport::LogCapture capture;
        std::atomic<int> runs{0};
        {
            ZvDebouncer debouncer(kInterval);
            if (c.pending) debouncer.call([&] { ++runs; });
        }
        testsupport::spinFor(kQuiet);
        EXPECT_EQ(runs.load(), 0) << c.name;
        auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0].level, ZvLogLevel_debug);
        EXPECT_EQ(lines[0].message, "#deinit zvDebouncer");
    }
}

TEST(ZvDebouncerAsync, ABurstRunsOnlyTheLatestActionOnceOffTheMainThread) {
    ZvDebouncerAsync debouncer(kInterval);
    std::atomic<int> runs{0};
    std::atomic<int> last{-1};
    std::atomic<bool> onMain{true};
    for (int i = 0; i < 5; ++i) {
        debouncer.call([&, i] {
            ++runs;
            last = i;
            onMain = platform::MainQueue::isMainThread();
        });
    }
    ASSERT_TRUE(testsupport::spinUntil([&] { return runs.load() > 0; }));
    testsupport::spinFor(kQuiet);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(last.load(), 4);
    EXPECT_FALSE(onMain.load());
    EXPECT_FALSE(debouncer.state()->hasPendingTask());
}

TEST(ZvDebouncerAsync, LettingItGoWithAPendingActionDisposesTheStateAndTheActionNeverRuns) {
    testsupport::LogCapture capture;
    std::atomic<int> runs{0};
    // Shares ownership with the debouncer, so the state can still be examined after the scope
    // below has destroyed it.
    std::shared_ptr<ZvDebouncerAsync::State> state;
    {
        ZvDebouncerAsync debouncer(kInterval);
        state = debouncer.state();
        debouncer.call([&] { ++runs; });
        EXPECT_TRUE(state->hasPendingTask());
    }
    // Disposal may come some time after the destructor, so it is awaited rather than expected at
    // once.
    ASSERT_TRUE(testsupport::spinUntil([&] { return state->isDisposed(); }));
    EXPECT_FALSE(state->hasPendingTask());
    testsupport::spinFor(kQuiet);
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(countOf(capture.messages(ZvLogLevel_debug), "#deinit zvDebouncer"), 1);
    // A disposed state takes no more requests.
    state->request([&] { ++runs; });
    testsupport::spinFor(kQuiet);
    EXPECT_EQ(runs.load(), 0);
}

TEST(ZvDebouncerAsync, ActionsNeverOverlap) {
    // A 5 ms interval against an action of 20 ms: the second request falls due while the first
    // action still sleeps.
    ZvDebouncerAsync debouncer(0.005);
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> runs{0};
    auto action = [&] {
        // The increment returns the new count, so 2 or more means another action has entered and
        // not yet left.
        if (++inside > 1) ++overlaps;
        std::this_thread::sleep_for(20ms);
        --inside;
        ++runs;
    };
    debouncer.call(action);
    // The first action must really be running before the second request; made earlier, that
    // request would replace the first and only one run would follow.
    ASSERT_TRUE(testsupport::spinUntil([&] { return debouncer.state()->isRunning(); }));
    debouncer.call(action);  // due while the first runs
    ASSERT_TRUE(testsupport::spinUntil([&] { return runs.load() == 2; }));
    EXPECT_EQ(overlaps.load(), 0);
}
