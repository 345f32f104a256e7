/*
 * Keeps a list of sinks that is not changed once published, and passes lines and flushes to them.
 * Adding or removing builds a new list under the lock and swaps the pointer; logging and flushing
 * take the pointer under the same lock and then walk that list unlocked.
 */
#include "app/libs/logging_common/ZvLogHub.h"

#include <algorithm>

namespace vellumo {

const std::shared_ptr<ZvLogHub>& ZvLogHub::shared() {
    static const std::shared_ptr<ZvLogHub> hub = std::make_shared<ZvLogHub>();
    return hub;
}

void ZvLogHub::addHandler(const std::shared_ptr<ZvLogHandler>& handler) {
    std::lock_guard guard(lock_);
    // The shared pointers themselves are compared, so adding one object twice leaves a single
    // entry and it gets a line once.
    if (std::find(handlers_->begin(), handlers_->end(), handler) != handlers_->end()) {
        return;
    }
    auto next = std::make_shared<List>(*handlers_);
    next->push_back(handler);
    handlers_ = std::move(next);
}

void ZvLogHub::removeHandler(const std::shared_ptr<ZvLogHandler>& handler) {
    std::lock_guard guard(lock_);
    if (std::find(handlers_->begin(), handlers_->end(), handler) == handlers_->end()) {
        return;
    }
    auto next = std::make_shared<List>(*handlers_);
    next->erase(std::remove(next->begin(), next->end(), handler), next->end());
    handlers_ = std::move(next);
}

std::size_t ZvLogHub::handlerCount() const { return snapshot()->size(); }

std::shared_ptr<const ZvLogHub::List> ZvLogHub::snapshot() const {
    std::lock_guard guard(lock_);
    return handlers_;
}

void ZvLogHub::log(ZvLogLevel level, std::string_view file, std::string_view function, std::int64_t line,
                   const std::optional<std::string>& context, std::string_view message, const std::any& userInfo) {
    // This pointer keeps the list and its sinks alive through the loop, even when one is removed
    // meanwhile; that one may still get this line.
    const auto handlers = snapshot();
    for (const auto& handler : *handlers) {
        handler->log(level, file, function, line, context, message, userInfo);
    }
}

void ZvLogHub::flush() {
    const auto handlers = snapshot();
    for (const auto& handler : *handlers) {
        handler->flush();
    }
}

}  // namespace vellumo
