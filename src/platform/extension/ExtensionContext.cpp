/*
 * Keeps one request's inputs and settles its end at most once: completing and cancelling both go
 * through end(), where the first call records the outcome under the mutex and later calls change
 * nothing.
 */
#include "platform/extension/ExtensionContext.h"

namespace platform {

ExtensionContext::ExtensionContext(std::vector<std::any> inputItems, RequestEnd onEnd)
    : inputItems_(std::move(inputItems)), onEnd_(std::move(onEnd)) {}

bool ExtensionContext::end(Items items, std::optional<Error> error) {
    RequestEnd onEnd;
    {
        std::lock_guard lock(mutex_);
        if (ended_) return false;
        ended_ = true;
        returned_ = items;
        error_ = error;
        onEnd = std::move(onEnd_);
    }
    // Runs with the mutex released, so the callback may call isEnded() or returnedItems() without
    // deadlocking on the non-recursive lock.
    if (onEnd) onEnd(items, error);
    return true;
}

void ExtensionContext::completeRequestReturningItems(Items items, std::function<void(bool)> completionHandler) {
    if (end(std::move(items), std::nullopt) && completionHandler) completionHandler(false);
}

void ExtensionContext::cancelRequestWithError(Error error) { end({}, std::move(error)); }

bool ExtensionContext::isEnded() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

ExtensionContext::Items ExtensionContext::returnedItems() const {
    std::lock_guard lock(mutex_);
    return returned_;
}

std::optional<Error> ExtensionContext::cancelError() const {
    std::lock_guard lock(mutex_);
    return error_;
}

}  // namespace platform
