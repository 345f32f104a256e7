/*
 * Covers small helpers: base32 text and ids, notification observers, a two-way name map, a locked
 * value, a serial queue and calls to the main thread. Most tests compare results with fixed
 * values, while the observer tests also compare the exact debug lines. The main thread tests
 * depend on where they run: the test body is expected on the main thread and starts a worker to
 * try the other side.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/libs/extensions/EngineChoice.h"
#include "app/libs/extensions/ZVSerialDispatchQueue.h"
#include "app/libs/extensions/ZVStringMapper.h"
#include "app/libs/extensions/ZvBase32.h"
#include "app/libs/extensions/ZvMainActor.h"
#include "app/libs/extensions/ZvNotificationObserver.h"
#include "app/libs/extensions/ZvThreadSafe.h"
#include "support/LogCapture.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/SystemFacts.h"
#include "support/EventLoop.h"

using namespace vellumo;

TEST(ZvBase32, EncodesFiveBitsACharacterWithoutPadding) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // Bits are taken from the front in groups of five, and the last group is filled with zero
    // bits. "abc" has 24 bits, which give 12, 5, 17, 6 and 6, hence "c5h66". A single 0xff gives
    // 31 and then 111 filled up to 11100, which is 28, hence "zw".
    for (const Case& c : {Case{"", ""}, Case{"abc", "c5h66"}, Case{std::string(16, '\0'), std::string(26, '0')},
                          Case{std::string(1, '\xff'), "zw"}, Case{std::string(1, '\0'), "00"},
                          Case{std::string(5, '\xff'), "zzzzzzzz"}, Case{"f", "cr"}, Case{"fo", "ctqg"},
                          Case{"foobar", "ctqpyrk1e8"}}) {
        EXPECT_EQ(base32Encoded(c.bytes), c.text) << c.text;
        // Adding 4 before dividing rounds up: 3 bytes give 28 / 5 = 5 characters, 16 bytes give
        // 132 / 5 = 26, and none give 4 / 5 = 0.
        EXPECT_EQ(base32Encoded(c.bytes).size(), (c.bytes.size() * 8 + 4) / 5);
    }
}

TEST(ZvBase32, UuidsAreTwentySixCharactersOfTheAlphabet) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string id = zvUUID();
        ASSERT_EQ(id.size(), 26u);
        // The excluded letters are spelled out here so that a changed alphabet constant is noticed
        // too; the next check alone would follow the constant.
        EXPECT_EQ(id.find_first_of("ilosABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << id;
        EXPECT_EQ(id.find_first_not_of(std::string(kZvBase32Alphabet)), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
    QUuid uuid("{00112233-4455-6677-8899-aabbccddeeff}");
    // The bytes come in the order of the written form, with no swapping in the first three fields.
    EXPECT_EQ(zvData(uuid).toHex(), "00112233445566778899aabbccddeeff");
}

TEST(ZvNotificationObserver, RemovesItsObserversWithOneLineEach) {
    testsupport::LogCapture capture;
    std::atomic<int> delivered{0};
    {
        // The inner block ends the keeper's life before the log is compared, so its closing line
        // is part of the expected list.
        ZvNotificationObserver keeper("keeper");
        keeper.addObserver("ZvTestNote", nullptr, {}, [&](const platform::Notification&) { ++delivered; });
        keeper.addObserver("ZvTestNote", nullptr, {}, [&](const platform::Notification&) { ++delivered; });
        EXPECT_EQ(keeper.observerCount(), 2);
        platform::NotificationCenter::defaultCenter().post("ZvTestNote");
        EXPECT_EQ(delivered.load(), 2);
        keeper.removeObservers();
        EXPECT_EQ(keeper.observerCount(), 0);
        platform::NotificationCenter::defaultCenter().post("ZvTestNote");
        EXPECT_EQ(delivered.load(), 2);
        // Nothing left: the second call writes nothing.
        keeper.removeObservers();
        EXPECT_EQ(keeper.observerCount(), 0);
    }
    // The number in a removal line is the count still held before that removal, so it runs
    // downwards. The closing line is written even when nothing is left.
    EXPECT_EQ(capture.messages(ZvLogLevel_debug),
              (std::vector<std::string>{"#obs keeper - removing observer 2", "#obs keeper - removing observer 1",
                                        "#obs keeper - deinit, removing 0 observers"}));
}

TEST(ZvNotificationObserver, LettingItGoRemovesWhatIsLeft) {
    testsupport::LogCapture capture;
    std::atomic<int> delivered{0};
    {
        ZvNotificationObserver keeper("gone");
        keeper.addObserver("ZvTestNote2", nullptr, {}, [&](const platform::Notification&) { ++delivered; });
    }
    // The post comes after the keeper has gone, so a callback that was still registered would
    // raise the count.
    platform::NotificationCenter::defaultCenter().post("ZvTestNote2");
    EXPECT_EQ(delivered.load(), 0);
    // On destruction the closing line comes first and the removals follow, the reverse of the
    // explicit removal above.
    EXPECT_EQ(capture.messages(ZvLogLevel_debug),
              (std::vector<std::string>{"#obs gone - deinit, removing 1 observers", "#obs gone - removing observer 1"}));
}

TEST(ZVStringMapper, MapsBothWays) {
    // With a repeated internal name the last pair wins for externalFor, yet each external name
    // keeps its own way back: "German" and "Deutsch" both belong to "deu", though only "Deutsch"
    // is returned for it.
    ZVStringMapper mapper({{"eng", "English"}, {"deu", "German"}, {"deu", "Deutsch"}});
    struct Case {
        const char* internal;
        std::optional<std::string> external;
    };
    for (const Case& c : {Case{"eng", "English"}, Case{"deu", "Deutsch"}, Case{"fra", std::nullopt}, Case{"", std::nullopt}}) {
        EXPECT_EQ(mapper.externalFor(c.internal), c.external) << c.internal;
    }
    EXPECT_EQ(mapper.internalFor("English"), "eng");
    EXPECT_EQ(mapper.internalFor("German"), "deu");
    // The directions stay separate: an internal name is not accepted as an external one.
    EXPECT_EQ(mapper.internalFor("eng"), std::nullopt);
}

TEST(ZvThreadSafe, GuardsItsValueAcrossThreads) {
    ZvThreadSafe<std::vector<int>> box;
    ZVSerialDispatchQueue serial("de.marrowin.Vellumo.test");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Eight threads with 250 appends each must give 2000 elements; unguarded appends could
            // lose some or corrupt the vector. The thread number is captured by value because the
            // loop goes on changing it.
            for (int i = 0; i < 250; ++i) box.write([&](std::vector<int>& v) { v.push_back(t); });
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(box.read([](const std::vector<int>& v) { return v.size(); }), 2000u);
    box.setValue({1, 2, 3});
    EXPECT_EQ(box.value(), (std::vector<int>{1, 2, 3}));
    // sync hands the block's result back to the caller.
    EXPECT_EQ(serial.sync([] { return 7; }), 7);
}

TEST(ZvMainActor, OnTheMainThreadRunsAtOnceElseWaitsForTheMainQueue) {
    // On the main thread the block has to run directly, since waiting for the main queue would
    // block the very thread that serves it.
    int ranInline = zvMainActor([] { return platform::MainQueue::isMainThread() ? 1 : 0; });
    EXPECT_EQ(ranInline, 1);
    EXPECT_EQ(zvMainActorAssumeIsolated([] { return 5; }), 5);

    std::atomic<int> fromWorker{-1};
    std::thread worker([&] { fromWorker = zvMainActor([] { return platform::MainQueue::isMainThread() ? 2 : 0; }); });
    // The main thread must keep its event loop turning here. Joining first would hang, with the
    // worker waiting for the main queue and the main thread waiting for the worker.
    ASSERT_TRUE(testsupport::spinUntil([&] { return fromWorker.load() != -1; }));
    worker.join();
    EXPECT_EQ(fromWorker.load(), 2);
}

TEST(ZvMainActorDeathTest, AssumeIsolatedOffTheMainThreadStopsTheProcess) {
    // This style runs the test binary afresh for the death test instead of carrying on in a bare
    // fork, which would keep only the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty pattern matches any error output, so only the death itself is checked.
    EXPECT_DEATH(
        {
            std::thread worker([] { zvMainActorAssumeIsolated([] { return 0; }); });
            worker.join();
        },
        "");
}

TEST(AppleSilicon, FollowsTheProcessorArchitecture) {
    EXPECT_EQ(isAppleSilicon(), platform::SystemFacts::isArm64Machine(platform::SystemFacts::machine()));
}
