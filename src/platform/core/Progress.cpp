/*
 * Keeps a pair of counters and some flags behind one mutex and tells observers when their ratio
 * changes. Both setters compute the ratio before and after the change under the lock, then notify
 * once it is released. Cancelling only raises a flag, which the code doing the work has to poll.
 */
#include "platform/core/Progress.h"

namespace platform {

Progress::Progress(std::int64_t totalUnitCount) : total_(totalUnitCount) {}

double Progress::fraction(std::int64_t completed, std::int64_t total) {
    if (total <= 0) return 0.0;
    return static_cast<double>(completed) / static_cast<double>(total);
}

std::int64_t Progress::totalUnitCount() const {
    std::lock_guard lock(mutex_);
    return total_;
}

std::int64_t Progress::completedUnitCount() const {
    std::lock_guard lock(mutex_);
    return completed_;
}

void Progress::setTotalUnitCount(std::int64_t count) {
    double before, after;
    {
        std::lock_guard lock(mutex_);
        before = fraction(completed_, total_);
        total_ = count;
        after = fraction(completed_, total_);
    }
    // The mutex is not recursive, so an observer that reads this progress would deadlock if it
    // were called under the lock. Raising the total from 0 to 10 with nothing completed stays at
    // 0.0 and notifies nobody.
    if (after != before) observers_.notify(after);
}

void Progress::setCompletedUnitCount(std::int64_t count) {
    double before, after;
    {
        std::lock_guard lock(mutex_);
        before = fraction(completed_, total_);
        completed_ = count;
        after = fraction(completed_, total_);
    }
    if (after != before) observers_.notify(after);
}

double Progress::fractionCompleted() const {
    std::lock_guard lock(mutex_);
    return fraction(completed_, total_);
}

bool Progress::isFinished() const {
    std::lock_guard lock(mutex_);
    // An empty total is never finished, although 0 >= 0 would hold.
    return total_ > 0 && completed_ >= total_;
}

bool Progress::isCancellable() const {
    std::lock_guard lock(mutex_);
    return cancellable_;
}

void Progress::setCancellable(bool cancellable) {
    std::lock_guard lock(mutex_);
    cancellable_ = cancellable;
}

bool Progress::isPausable() const {
    std::lock_guard lock(mutex_);
    return pausable_;
}

void Progress::setPausable(bool pausable) {
    std::lock_guard lock(mutex_);
    pausable_ = pausable;
}

bool Progress::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void Progress::cancel() {
    std::lock_guard lock(mutex_);
    if (cancellable_) cancelled_ = true;
}

Observation Progress::observeFractionCompleted(std::function<void(double)> observer, bool initial) {
    // Copied first, because add() takes the original by move.
    std::function<void(double)> first = initial ? observer : nullptr;
    // Registering before reading the current value means a change made in between is not missed;
    // the observer may then hear the same value twice.
    Observation observation = observers_.add(std::move(observer));
    if (first) first(fractionCompleted());
    return observation;
}

void Progress::setAssociatedObject(const std::string& key, std::shared_ptr<void> object) {
    // Declared before the guard because locals are destroyed in reverse order: the mutex is
    // released first, and the old object's destructor may then use this progress.
    std::shared_ptr<void> previous;  // let go outside the lock
    std::lock_guard lock(mutex_);
    auto it = associated_.find(key);
    if (it != associated_.end()) previous = std::move(it->second);
    if (object) {
        associated_[key] = std::move(object);
    } else if (it != associated_.end()) {
        associated_.erase(it);
    }
}

std::shared_ptr<void> Progress::associatedObject(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = associated_.find(key);
    return it == associated_.end() ? nullptr : it->second;
}

}  // namespace platform
