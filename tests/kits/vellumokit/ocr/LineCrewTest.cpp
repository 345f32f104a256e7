/*
 * Checks that LineCrew hands out indexed jobs so that each runs once, whether one thread works or
 * several. share() gives out jobs and returns when its own are done; a thread that calls retire()
 * helps with the jobs of others until the whole crew has retired.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "kits/vellumokit/ocr/LineCrew.h"

using namespace vellumokit;

TEST(LineCrew, RetiredThreadsTakeSharedJobsAndEveryJobRunsOnce) {
    constexpr std::size_t kThreads = 4, kJobs = 200;
    LineCrew crew(kThreads);
    std::vector<std::atomic<int>> runs(kJobs);
    std::mutex mutex;
    std::condition_variable helped;
    std::set<std::thread::id> threads;
    const auto owner = std::this_thread::get_id();
    bool helperRan = false;

    std::vector<std::jthread> helpers;
    // Starting at 1 makes three helpers; the test's own thread is the fourth member the crew
    // counts on.
    for (std::size_t i = 1; i < kThreads; ++i) helpers.emplace_back([&] { crew.retire(); });
    crew.share(kJobs, [&](std::size_t index) {
        ++runs[index];
        // The wait_for below gives this mutex up while it waits, which lets a helper get in and
        // set helperRan.
        std::unique_lock lock(mutex);
        threads.insert(std::this_thread::get_id());
        if (std::this_thread::get_id() != owner) {
            helperRan = true;
            helped.notify_all();
        } else if (index == 0) {
            // The owner's first job waits for a helper's, so the helpers must take part.
            EXPECT_TRUE(helped.wait_for(lock, std::chrono::minutes(1), [&] { return helperRan; }));
        }
    });
    for (std::size_t i = 0; i < kJobs; ++i) EXPECT_EQ(runs[i].load(), 1) << "job " << i;
    EXPECT_GE(threads.size(), 2u);
    EXPECT_TRUE(threads.count(owner));
    crew.retire();  // the last thread: every helper returns
    // Joins the helpers, so the test would hang here if the last retire() had not let them go.
    helpers.clear();
}

TEST(LineCrew, AThreadAloneRunsItsJobsItselfAndRetiringEnds) {
    LineCrew crew(1);
    std::vector<std::size_t> order;
    crew.share(5, [&](std::size_t index) { order.push_back(index); });
    // There are no jobs to run, so 99 must not show up in the order.
    crew.share(0, [&](std::size_t) { order.push_back(99); });
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    bool warmed = false;
    crew.retire([&] { warmed = true; });
    EXPECT_TRUE(warmed);
}

TEST(LineCrew, PagesOfSeveralThreadsShareAtOnce) {
    // Three threads each share a page's lines while a fourth has retired;
    // nothing waits on anything but its own lines, so all of them end.
    constexpr std::size_t kThreads = 4, kJobs = 50;
    LineCrew crew(kThreads);
    std::atomic<int> total{0};
    {
        std::vector<std::jthread> pool;
        for (std::size_t t = 0; t < kThreads; ++t) {
            pool.emplace_back([&, t] {
                if (t > 0) {
                    for (int page = 0; page < 3; ++page) crew.share(kJobs, [&](std::size_t) { ++total; });
                }
                crew.retire();
            });
        }
    }
    // Leaving the block joined the threads, so the count is final: 3 threads x 3 pages x 50 jobs =
    // 450.
    EXPECT_EQ(total.load(), static_cast<int>(3 * 3 * kJobs));
}
