#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace vellumokit {

// The threads of one document's recognition, sharing out the text lines of
// its pages. The thread that recognises a page hands the page's lines to
// share(), which runs them on that thread and on every crew thread that has
// no page left to start. A document of fewer pages than threads, or the last
// pages of a long one, then keeps every core busy, each thread with its own
// single-threaded engine, instead of leaving cores idle while a few pages
// run to their end.
class LineCrew {
public:
    explicit LineCrew(std::size_t threads);
    LineCrew(const LineCrew&) = delete;
    LineCrew& operator=(const LineCrew&) = delete;

    // Runs job(0) .. job(count - 1), each exactly once, on this thread and
    // on retired crew threads; returns when all have run. Jobs must not throw.
    void share(std::size_t count, const std::function<void(std::size_t)>& job);

    // Called once by each of the crew's threads when it has no page left to
    // start: helps with shared lines until every thread has retired and no
    // line is left. `beforeWaiting` runs once first (an engine loaded while
    // the others lay out their pages).
    void retire(const std::function<void()>& beforeWaiting = {});

private:
    struct Batch {
        const std::function<void(std::size_t)>* job = nullptr;
        std::size_t count = 0;
        std::size_t next = 0;  // the first job not yet taken
        std::size_t done = 0;
    };
    // The next job of the batch; the batch leaves the queue with its last one.
    std::size_t takeLocked(Batch& batch);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch*> open_;  // batches with jobs not yet taken
    std::size_t threads_;
    std::size_t retired_ = 0;
};

}  // namespace vellumokit
