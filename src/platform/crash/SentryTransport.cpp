/*
 * Sends envelopes and runs jobs on one worker thread fed by a queue. Callers add items under
 * mutex_ and wake the worker, which takes one item at a time and handles it without the lock, so
 * callers are not held up by the network. Replies feed the rate limits, which are checked before
 * the next request. Shutting down waits for the queue for a limited time, stops the worker and
 * reports the leftovers as not delivered.
 */
#include "platform/crash/SentryTransport.h"

#include "platform/core/HttpClient.h"
#include "platform/core/PlatformLog.h"
#include "platform/core/ThreadPriority.h"

namespace platform {
namespace {

constexpr const char* kClientName = "vellumo.sentry/1.0";
constexpr std::chrono::milliseconds kDrainAtExit{2000};

}  // namespace

SentryTransport::SentryTransport(SentryDsn dsn, HttpClient& http, SentryClock clock, std::size_t capacity,
                                 std::chrono::milliseconds timeout)
    : dsn_(std::move(dsn)), http_(http), clock_(std::move(clock)), capacity_(capacity), timeout_(timeout) {
    // Started in the constructor body, when the members run() uses are all initialised.
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

SentryTransport::~SentryTransport() { shutdown(kDrainAtExit); }

void SentryTransport::shutdown(std::chrono::milliseconds drain) {
    // After the first shutdown the thread is no longer joinable, so a later call, such as the
    // destructor's, does nothing.
    if (!thread_.joinable()) return;
    flush(drain);
    thread_.request_stop();  // also ends a transfer in flight
    wake_.notify_all();
    thread_.join();
    std::deque<Item> rest;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        // Leftovers are swapped out so that their done callbacks run without the lock, on the
        // thread that called shutdown.
        rest.swap(queue_);
        queuedEnvelopes_ = 0;
    }
    // What could not be sent in time is given up.
    for (auto& item : rest) {
        if (item.envelope && item.envelope->done) item.envelope->done(false);
    }
}

bool SentryTransport::send(SentryEnvelope envelope) {
    std::function<void(bool)> dropped;
    bool full = false;
    {
        std::lock_guard lock(mutex_);
        // Only envelopes count against the capacity; queued jobs do not.
        if (stopped_ || queuedEnvelopes_ >= capacity_) {
            full = true;
            // done is called after the lock is released, since a callback that used this transport
            // again would otherwise block on mutex_. It runs on the sending thread here.
            dropped = std::move(envelope.done);
        } else {
            ++queuedEnvelopes_;
            queue_.push_back(Item{std::move(envelope), {}});
        }
    }
    if (full) {
        platformLog(kPlatformLogWarning, "Sentry: too many reports waiting, one dropped");
        if (dropped) dropped(false);
        return false;
    }
    wake_.notify_all();
    return true;
}

void SentryTransport::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        queue_.push_back(Item{std::nullopt, std::move(job)});
    }
    wake_.notify_all();
}

bool SentryTransport::flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // busy_ covers the item already taken from the queue but not finished. A job that calls flush
    // therefore waits for the full timeout, as it is itself that item.
    return idle_.wait_for(lock, timeout, [this] { return queue_.empty() && !busy_; });
}

bool SentryTransport::isRateLimited(const std::vector<std::string>& categories) const {
    const auto now = clock_();
    // With no categories named, only a limit on everything applies.
    if (categories.empty()) return limits_.isLimited("", now);
    for (const auto& category : categories) {
        // One category still allowed is enough to send: with error limited and session free, an
        // envelope holding both goes out.
        if (!limits_.isLimited(category, now)) return false;
    }
    return true;  // every item would be refused
}

void SentryTransport::deliver(SentryEnvelope& envelope, std::stop_token stop) {
    if (isRateLimited(envelope.categories)) {
        platformLog(kPlatformLogInfo, "Sentry: envelope dropped, the service asked to wait");
        if (envelope.done) envelope.done(false);
        return;
    }
    HttpRequest request;
    request.method = "POST";
    request.url = dsn_.envelopeURL();
    request.headers = {{"Content-Type", "application/x-sentry-envelope"},
                       {"X-Sentry-Auth", dsn_.authHeader(kClientName)}};
    request.body = envelope.body;
    request.timeout = timeout_;
    request.maxResponseBytes = 64 * 1024;
    HttpResult result = http_.perform(request, stop);
    if (!result.ok()) {
        // A warning, not an error: an error line would itself become an event.
        platformLog(kPlatformLogWarning, "Sentry: sending failed: " + result.error);
        if (envelope.done) envelope.done(false);
        return;
    }
    // Done for any status, since limits can come with a successful reply too.
    limits_.update(*result.response, clock_());
    const long status = result.response->status;
    if (status == 429) {
        platformLog(kPlatformLogWarning, "Sentry: the service limits the reports for now");
    } else if (status < 200 || status > 299) {
        platformLog(kPlatformLogWarning, "Sentry: the service refused a report with status " + std::to_string(status));
    }
    // A refusal such as 400 also counts as delivered; only 429 reports false.
    if (envelope.done) envelope.done(status != 429);
}

void SentryTransport::run(std::stop_token stop) {
    // Reports must never compete with the work the user waits for.
    lowerOwnThreadPriority(10);
    while (true) {
        Item item;
        {
            std::unique_lock lock(mutex_);
            // Cleared under the lock together with the queue check, so flush cannot see an idle
            // moment between two queued items.
            busy_ = false;
            if (queue_.empty()) idle_.notify_all();
            wake_.wait(lock, stop, [this] { return !queue_.empty(); });
            // A stop wins over items still queued; shutdown collects those.
            if (stop.stop_requested()) return;
            item = std::move(queue_.front());
            queue_.pop_front();
            if (item.envelope) --queuedEnvelopes_;
            busy_ = true;
        }
        if (item.job) item.job();
        if (item.envelope) deliver(*item.envelope, stop);
    }
}

}  // namespace platform
