#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "platform/core/ObserverList.h"
#include "Probe.h"

using namespace platform;
using coretest::Gate;
using coretest::kGrace;
using coretest::Probe;

TEST(ObserverList, AnObserverMayLetItsOwnObservationGoWhileItRuns) {
    ObserverList<int> list;
    std::optional<Observation> own;
    int calls = 0;
    own.emplace(list.add([&](int) {
        ++calls;
        own.reset();
    }));
    list.notify(1);
    list.notify(2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(list.size(), 0u);
}

TEST(ObserverList, LettingGoWaitsForACallUnderWayOnAnotherThread) {
    ObserverList<int> list;
    Probe probe;
    Gate release;
    Observation observation = list.add([&](int) {
        probe.record("inside");
        release.wait();
        probe.record("returned");
    });
    std::thread notifier([&] { list.notify(1); });
    ASSERT_TRUE(probe.waitFor("inside"));
    std::thread remover([&] {
        observation.invalidate();
        probe.record("removed");
    });
    EXPECT_FALSE(probe.waitFor("removed", kGrace));
    release.open();
    remover.join();
    notifier.join();
    EXPECT_LT(probe.indexOf("returned"), probe.indexOf("removed"));
    list.notify(2);
    EXPECT_EQ(probe.events().size(), 3u);
}
