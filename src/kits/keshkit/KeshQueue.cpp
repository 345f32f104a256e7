/*
 * Wraps a block in an exception guard and gives it to the platform's main queue, either waiting
 * for it or not.
 */
#include "kits/keshkit/KeshQueue.h"

#include <exception>
#include <string>

#include "kits/keshkit/KeshLog.h"
#include "platform/core/MainQueue.h"

namespace keshkit {
namespace {

void runGuarded(const std::function<void()>& block) {
    try {
        block();
    } catch (const std::exception& error) {
        KeshLog::sharedObject().warning(std::string("KeshQueue: block failed: ") + error.what());
    } catch (...) {
        KeshLog::sharedObject().warning("KeshQueue: block failed");
    }
}

}  // namespace

void KeshQueue::main(bool async, std::function<void()> block) {
    if (!block) return;
    if (async) {
        // The block outlives this call, so the closure owns it; the waiting branch can borrow it
        // by reference.
        platform::MainQueue::async([block = std::move(block)] { runGuarded(block); });
    } else {
        platform::MainQueue::sync([&block] { runGuarded(block); });
    }
}

}  // namespace keshkit
