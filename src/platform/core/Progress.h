#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/Observation.h"
#include "platform/core/ObserverList.h"

namespace platform {

// Units of work done out of a total. The fraction completed is observable:
// observers are called after each change of it, on the thread that made the
// change, outside the progress's lock.
class Progress {
public:
    explicit Progress(std::int64_t totalUnitCount = 0);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    std::int64_t totalUnitCount() const;
    void setTotalUnitCount(std::int64_t count);
    std::int64_t completedUnitCount() const;
    void setCompletedUnitCount(std::int64_t count);
    // completed / total; 0 while the total is 0 or less.
    double fractionCompleted() const;
    bool isFinished() const;

    bool isCancellable() const;
    void setCancellable(bool cancellable);
    bool isPausable() const;
    void setPausable(bool pausable);
    bool isCancelled() const;
    // Only a cancellable progress can be cancelled.
    void cancel();

    // With initial, the observer is called once at once with the current value.
    Observation observeFractionCompleted(std::function<void(double)> observer, bool initial = false);

    // Keeps an object exactly as long as the progress lives (an observation
    // of another progress, for example). Setting null removes it.
    void setAssociatedObject(const std::string& key, std::shared_ptr<void> object);
    std::shared_ptr<void> associatedObject(const std::string& key) const;

    static double fraction(std::int64_t completed, std::int64_t total);

private:
    void change(std::int64_t total, std::int64_t completed);

    mutable std::mutex mutex_;
    std::int64_t total_;
    std::int64_t completed_ = 0;
    bool cancellable_ = true;
    bool pausable_ = false;
    bool cancelled_ = false;
    std::map<std::string, std::shared_ptr<void>> associated_;
    ObserverList<double> observers_;
};

}  // namespace platform
