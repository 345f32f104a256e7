/*
 * Reads and signals the state that a handle shares with its job: a stop request goes through the
 * stop source, while the finished flag is read under the mutex. A handle without state counts as
 * finished and not cancelled.
 */
#include "app/libs/extensions/TaskHandle.h"

namespace vellumo {

void TaskHandle::cancel() const {
    if (state_) state_->stop.request_stop();
}

bool TaskHandle::isCancelled() const {
    return state_ && state_->stop.stop_requested();
}

bool TaskHandle::isFinished() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->finished;
}

void TaskHandle::wait() const {
    if (!state_) return;
    std::unique_lock lock(state_->mutex);
    // The predicate lets a job that ended earlier return at once and sends a spurious wake-up back
    // to waiting.
    state_->ended.wait(lock, [this] { return state_->finished; });
}

bool TaskHandle::wait(std::chrono::milliseconds timeout) const {
    if (!state_) return true;
    std::unique_lock lock(state_->mutex);
    return state_->ended.wait_for(lock, timeout, [this] { return state_->finished; });
}

std::optional<std::string> TaskHandle::name() const {
    if (!state_) return std::nullopt;
    return state_->name;
}

}  // namespace vellumo
