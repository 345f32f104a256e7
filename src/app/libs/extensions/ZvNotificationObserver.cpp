/*
 * Registers blocks with the default notification centre, keeps the tokens it gives back, and
 * returns them in one sweep from removeObservers or the destructor.
 */
#include "app/libs/extensions/ZvNotificationObserver.h"

#include "app/libs/logging_common/Log.h"

namespace vellumo {

ZvNotificationObserver::ZvNotificationObserver(std::string name) : name_(std::move(name)) {}

ZvNotificationObserver::~ZvNotificationObserver() {
    log().debug("#obs " + name_ + " - deinit, removing " + std::to_string(observerCount_) + " observers");
    removeObservers();
}

void ZvNotificationObserver::addObserver(std::string notificationName, const void* object, platform::Executor executor,
                                         platform::NotificationCenter::Block block) {
    observers_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        std::move(notificationName), object, std::move(executor), std::move(block)));
    ++observerCount_;
}

void ZvNotificationObserver::removeObservers() {
    // The log counts down with the removals: three observers give 3, 2, 1. The counter ends at 0
    // beside the emptied list, so a second call, such as the destructor's after an explicit one,
    // finds nothing to remove.
    for (platform::NotificationCenter::Token token : observers_) {
        log().debug("#obs " + name_ + " - removing observer " + std::to_string(observerCount_));
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        --observerCount_;
    }
    observers_.clear();
}

}  // namespace vellumo
