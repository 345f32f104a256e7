#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/crash/SentryDsn.h"
#include "platform/crash/SentryOptions.h"
#include "platform/crash/SentryRateLimits.h"

namespace platform {

struct SentryEnvelope {
    std::string body;
    std::vector<std::string> categories;  // of its items, for the rate limits
    // Called on the transport's thread: true when the service took it (any
    // answer but a rate limit), false when it was dropped or could not be sent.
    std::function<void(bool delivered)> done;
};

// Sends envelopes one after another on a thread of low priority. The queue is
// bounded; what does not fit is dropped with a warning. Jobs run on the same
// thread in order, between envelopes.
class SentryTransport {
public:
    SentryTransport(SentryDsn dsn, HttpClient& http, SentryClock clock, std::size_t capacity,
                    std::chrono::milliseconds timeout);
    ~SentryTransport();  // shuts down with the default drain time

    // Sends what is queued for at most `drain`, then stops the thread; later
    // envelopes and jobs are dropped.
    void shutdown(std::chrono::milliseconds drain = std::chrono::milliseconds(2000));

    bool send(SentryEnvelope envelope);
    void post(std::function<void()> job);
    // Waits until the queue is empty and nothing is being sent; false on timeout.
    bool flush(std::chrono::milliseconds timeout);

    bool isRateLimited(const std::vector<std::string>& categories) const;
    const SentryRateLimits& rateLimits() const { return limits_; }

private:
    struct Item {
        std::optional<SentryEnvelope> envelope;
        std::function<void()> job;
    };
    void run(std::stop_token stop);
    void deliver(SentryEnvelope& envelope, std::stop_token stop);

    const SentryDsn dsn_;
    HttpClient& http_;
    const SentryClock clock_;
    const std::size_t capacity_;
    const std::chrono::milliseconds timeout_;
    SentryRateLimits limits_;

    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable idle_;
    std::deque<Item> queue_;
    std::size_t queuedEnvelopes_ = 0;
    bool busy_ = false;
    bool stopped_ = false;
    std::jthread thread_;
};

}  // namespace platform
