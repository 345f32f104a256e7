/*
 * Holds the one client of the process in a slot and forwards the static calls to it. A forwarding
 * call takes its own shared pointer under the lock and then works without the lock, so the client
 * stays alive for that call even if close empties the slot meanwhile. Starting again closes the
 * client before it. With an empty slot the forwarding calls return a neutral answer.
 */
#include "platform/crash/SentrySDK.h"

#include <signal.h>

#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

// Function-local statics are built on first use, so the SDK also works when called during static
// initialisation elsewhere.
std::mutex& slotMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<SentryClient>& slot() {
    static std::shared_ptr<SentryClient> client;
    return client;
}

}  // namespace

void SentrySDK::start(const std::function<void(SentryOptions&)>& configure) {
    SentryOptions options;
    // Runs while the previous client is still in the slot, so a configure function that calls the
    // SDK reaches that one.
    if (configure) configure(options);
    close();  // one client at a time: the old one ends its session and hands over the crash handlers
    auto client = std::make_shared<SentryClient>(std::move(options));
    {
        std::lock_guard lock(slotMutex());
        slot() = client;
    }
    client->start();  // only now: the hook may ask the SDK about the client
}

void SentrySDK::close() {
    std::shared_ptr<SentryClient> old;
    {
        std::lock_guard lock(slotMutex());
        // The move leaves the slot null, so later calls find no client.
        old = std::move(slot());
    }
    old.reset();  // outside the lock: it drains its queue for a short while
}

// Returns a copy, and whoever keeps it also keeps the client alive beyond close.
std::shared_ptr<SentryClient> SentrySDK::currentClient() {
    std::lock_guard lock(slotMutex());
    return slot();
}

void SentrySDK::endSession() {
    if (auto client = currentClient()) client->endSession();
}

bool SentrySDK::isEnabled() {
    auto client = currentClient();
    return client && client->isEnabled();
}

bool SentrySDK::crashedLastRun() {
    auto client = currentClient();
    return client && client->crashedLastRun();
}

void SentrySDK::setUser(std::optional<SentryUser> user) {
    if (auto client = currentClient()) client->setUser(std::move(user));
}

void SentrySDK::configureScope(const std::function<void(SentryScope&)>& change) {
    if (auto client = currentClient()) client->configureScope(change);
}

void SentrySDK::addBreadcrumb(SentryBreadcrumb breadcrumb) {
    if (auto client = currentClient()) client->addBreadcrumb(std::move(breadcrumb));
}

std::optional<std::string> SentrySDK::captureEvent(SentryEvent event) {
    auto client = currentClient();
    return client ? client->captureEvent(std::move(event)) : std::nullopt;
}

std::optional<std::string> SentrySDK::captureException(SentryException exception) {
    auto client = currentClient();
    return client ? client->captureException(std::move(exception)) : std::nullopt;
}

void SentrySDK::dispatchLowPriority(std::function<void()> job) {
    if (auto client = currentClient()) client->post(std::move(job));
}

bool SentrySDK::flush(std::chrono::milliseconds timeout) {
    auto client = currentClient();
    // Without a client there is nothing to wait for, which counts as flushed.
    return !client || client->flush(timeout);
}

void SentrySDK::crash() {
    ::raise(SIGSEGV);
    // Reached if raise returns, for instance because SIGSEGV is ignored or blocked; the function
    // must not return.
    std::abort();
}

}  // namespace platform
