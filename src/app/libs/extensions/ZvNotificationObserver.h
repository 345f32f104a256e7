#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Executor.h"
#include "platform/core/NotificationCenter.h"

namespace vellumo {

// Keeps observers of the default notification centre and removes them all
// at once, at the latest when it goes away. Used from one thread at a time.
class ZvNotificationObserver {
public:
    explicit ZvNotificationObserver(std::string name);
    ~ZvNotificationObserver();
    ZvNotificationObserver(const ZvNotificationObserver&) = delete;
    ZvNotificationObserver& operator=(const ZvNotificationObserver&) = delete;

    // Observes the notification of that name (and sender, when given),
    // delivered through the executor (or on the posting thread).
    void addObserver(std::string notificationName, const void* object, platform::Executor executor,
                     platform::NotificationCenter::Block block);
    void removeObservers();

    const std::string& name() const { return name_; }
    std::int64_t observerCount() const { return observerCount_; }

private:
    const std::string name_;
    std::int64_t observerCount_ = 0;
    std::vector<platform::NotificationCenter::Token> observers_;
};

}  // namespace vellumo
