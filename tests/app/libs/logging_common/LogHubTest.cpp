/*
 * Tests the log hub, which passes each line to its handlers, and the logger in front of it.
 * RecordingSink stands at the end of that path: it copies what it receives, can note the order
 * across several sinks, and can call back in the middle of a delivery. Most tests build a hub of
 * their own, so the process-wide one stays as it is; only the last test looks at that one. Threads
 * share a logger in one test, which is why the sink locks its records.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/libs/logging_common/Log.h"
#include "app/libs/logging_common/ZvLogHub.h"
#include "app/libs/logging_common/ZvLogger.h"

using namespace vellumo;

namespace {

// Owns copies of the texts, because the views passed to log() do not keep their characters alive.
struct Line {
    ZvLogLevel level;
    std::string file;
    std::string function;
    std::int64_t line;
    std::optional<std::string> context;
    std::string message;
    bool hadUserInfo;
};

class RecordingSink : public ZvLogHandler {
public:
    // order and orderMutex go together: when an order list is given, log() locks the mutex without
    // checking it for null.
    explicit RecordingSink(std::string name, std::vector<std::string>* order = nullptr, std::mutex* orderMutex = nullptr)
        : name_(std::move(name)), order_(order), orderMutex_(orderMutex) {}

    void log(ZvLogLevel level, std::string_view file, std::string_view function, std::int64_t line,
             const std::optional<std::string>& context, std::string_view message, const std::any& userInfo) override {
        std::lock_guard guard(mutex_);
        lines.push_back({level, std::string(file), std::string(function), line, context, std::string(message),
                         userInfo.has_value()});
        if (order_) {
            // The order list is shared between sinks, so the sink's own mutex would not protect
            // it.
            std::lock_guard orderGuard(*orderMutex_);
            order_->push_back(name_ + ":" + std::string(message));
        }
        // The callback runs with mutex_ held. It may read lines directly but must not call
        // snapshot() on the same sink, which would lock the mutex a second time.
        if (onLog) onLog();
    }
    void flush() override { ++flushes; }

    // Returns a copy, so the caller can go through it without the lock.
    std::vector<Line> snapshot() {
        std::lock_guard guard(mutex_);
        return lines;
    }

    std::function<void()> onLog;
    std::atomic<int> flushes{0};
    std::vector<Line> lines;

private:
    std::mutex mutex_;
    std::string name_;
    std::vector<std::string>* order_;
    std::mutex* orderMutex_;
};

}  // namespace

TEST(ZvLogHub, RegistrationIsByIdentityAndKeepsOrder) {
    ZvLogHub hub;
    std::vector<std::string> order;
    std::mutex orderMutex;
    auto first = std::make_shared<RecordingSink>("first", &order, &orderMutex);
    auto second = std::make_shared<RecordingSink>("second", &order, &orderMutex);
    hub.addHandler(first);
    hub.addHandler(second);
    // Adding a handler that is already there changes neither the count nor its place.
    hub.addHandler(first);
    EXPECT_EQ(hub.handlerCount(), 2u);

    // The hub lives on the stack, so the shared pointer gets a deleter that does nothing; the
    // default one would delete a local object. The hub is declared first and so outlives the
    // logger.
    ZvLogger logger(std::nullopt, std::shared_ptr<ZvLogHub>(&hub, [](ZvLogHub*) {}));
    logger.info("one");
    EXPECT_EQ(order, (std::vector<std::string>{"first:one", "second:one"}));

    // A different object of the same type must not remove anything: handlers are matched by
    // pointer, not by content.
    hub.removeHandler(std::make_shared<RecordingSink>("stranger"));
    EXPECT_EQ(hub.handlerCount(), 2u);
    hub.removeHandler(first);
    logger.warning("two");
    EXPECT_EQ(first->snapshot().size(), 1u);
    EXPECT_EQ(second->snapshot().size(), 2u);

    // Flushing reaches only handlers still registered, so the removed first sink stays at zero.
    hub.flush();
    EXPECT_EQ(second->flushes.load(), 1);
    EXPECT_EQ(first->flushes.load(), 0);
}

TEST(ZvLogHub, LoggerPassesLevelPlaceContextAndNoUserInfoChange) {
    auto hub = std::make_shared<ZvLogHub>();
    auto sink = std::make_shared<RecordingSink>("sink");
    hub->addHandler(sink);
    ZvLogger plain(std::nullopt, hub);
    ZvLogger named(std::string("scanner"), hub);

    // Must stay directly above the error call, since the expected line number is worked out as the
    // next line.
    const int callLine = __LINE__ + 1;
    plain.error("e");
    plain.warning("w", std::any(42));
    plain.info("i");
    plain.debug("d");
    named.info("ctx");
    plain.object(12, "count");
    plain.object(std::string("x"));

    auto lines = sink->snapshot();
    ASSERT_EQ(lines.size(), 7u);
    // One level per call above, in order: error is 1, warning 3, info 31 and debug 127. Both
    // object() calls arrive at the debug level.
    const std::vector<ZvLogLevel> levels{1, 3, 31, 127, 31, 127, 127};
    for (size_t i = 0; i < levels.size(); ++i) EXPECT_EQ(lines[i].level, levels[i]) << i;
    EXPECT_EQ(lines[0].line, callLine);
    EXPECT_NE(lines[0].file.find("LogHubTest.cpp"), std::string::npos);
    EXPECT_FALSE(lines[0].context.has_value());
    EXPECT_TRUE(lines[1].hadUserInfo);
    EXPECT_EQ(lines[4].context, std::optional<std::string>("scanner"));
    EXPECT_EQ(lines[5].message, "••• count = 12");
    // Without a name, object() puts a question mark in its place.
    EXPECT_EQ(lines[6].message, "••• ? = x");
}

TEST(ZvLogHub, EightThreadsLoseNoLineAndEachSinkSeesThreadOrder) {
    auto hub = std::make_shared<ZvLogHub>();
    auto first = std::make_shared<RecordingSink>("a");
    auto second = std::make_shared<RecordingSink>("b");
    hub->addHandler(first);
    hub->addHandler(second);
    ZvLogger logger(std::nullopt, hub);

    constexpr int kThreads = 8;
    constexpr int kLines = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) logger.info(std::to_string(t) + ":" + std::to_string(i));
        });
    }
    for (auto& thread : threads) thread.join();

    for (const auto& sink : {first, second}) {
        auto lines = sink->snapshot();
        // 8 threads with 2000 lines each make 16000 lines that both sinks must receive.
        ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
        std::vector<int> next(kThreads, 0);
        for (const auto& line : lines) {
            auto colon = line.message.find(':');
            int t = std::stoi(line.message.substr(0, colon));
            int i = std::stoi(line.message.substr(colon + 1));
            EXPECT_EQ(i, next[t]) << "lines of one thread arrive in order";
            next[t] = i + 1;
        }
    }
}

TEST(ZvLogHub, SinkChangingTheListFromInsideLogDoesNotDeadlock) {
    auto hub = std::make_shared<ZvLogHub>();
    auto late = std::make_shared<RecordingSink>("late");
    auto changer = std::make_shared<RecordingSink>("changer");
    // Captured by reference, so the sink does not hold a shared pointer to itself, which would
    // keep it alive for good.
    changer->onLog = [&] {
        // The sink stores a line before calling back, so the size is already 1 during the first
        // line.
        if (changer->lines.size() == 1) {
            hub->addHandler(late);
        } else if (changer->lines.size() == 3) {
            hub->removeHandler(late);
        }
    };
    hub->addHandler(changer);
    ZvLogger logger(std::nullopt, hub);

    logger.info("1");  // adds late: it takes effect from the next line
    EXPECT_TRUE(late->snapshot().empty());
    logger.info("2");
    logger.info("3");  // removes late while the line is delivered: late still gets it
    logger.info("4");
    auto lines = late->snapshot();
    // Delivery has to work on the list as it stood when the line began: late misses "1", during
    // which it was added, and still gets "3", during which it was removed.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "2");
    EXPECT_EQ(lines[1].message, "3");
}

TEST(ZvLogger, DevAssertEvaluatesNothingAndReturnsTrue) {
    ZvLogger logger(std::nullopt, std::make_shared<ZvLogHub>());
    bool touched = false;
    // Both closures would set the flag, so it also shows that the message is not built.
    EXPECT_TRUE(logger.devAssert([&] { touched = true; return false; }, [&] { touched = true; return std::string("m"); }));
    EXPECT_FALSE(touched);
}

TEST(ZvLogger, ShortFunctionNames) {
    // Return type, scope and parameters are dropped and empty brackets remain; a bare name gains
    // them.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"void vellumo::setupDefaults()", "setupDefaults()"},
        {"int vellumo::QueueViewController::addTask(const std::string&, int)", "addTask()"},
        {"main", "main()"},
    };
    for (const auto& [full, expected] : cases) EXPECT_EQ(ZvLogger::shortFunctionName(full), expected) << full;
}

TEST(Log, ProcessLoggerHasOneSinkAndIsTheSameObject) {
    const ZvLogger& first = log();
    EXPECT_EQ(&first, &log());
    EXPECT_FALSE(first.context().has_value());
    // A test that adds a handler to the shared hub has to remove it again, or this count fails.
    EXPECT_EQ(ZvLogHub::shared()->handlerCount(), 1u);
}
