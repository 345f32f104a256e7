/*
 * Keeps the observers in one list under a mutex and calls the matching ones for each post. post()
 * copies the matches while it holds the lock and calls them after releasing it, so a block may
 * itself post, add or remove observers without a deadlock. The copies share the alive flag with
 * the list, which lets removeObserver() reach deliveries that still wait in an executor.
 */
#include "platform/core/NotificationCenter.h"

#include <algorithm>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, const void* object, Executor executor,
                                                          Block block) {
    std::lock_guard lock(mutex_);
    // Tokens start at 1, which leaves 0 to ObserverToken as the mark for holding no observer.
    Token token = nextToken_++;
    observers_.push_back(Observer{token, std::move(name), object, std::move(executor),
                                  std::make_shared<Block>(std::move(block)), std::make_shared<std::atomic<bool>>(true)});
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(observers_.begin(), observers_.end(), [&](const Observer& o) { return o.token == token; });
    if (it != observers_.end()) {
        // A delivery already posted to an executor sees the flag and skips.
        *it->alive = false;
        observers_.erase(it);
    }
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<Observer> matching;
    {
        std::lock_guard lock(mutex_);
        for (const Observer& o : observers_) {
            if ((o.name.empty() || o.name == notification.name) && (o.object == nullptr || o.object == notification.object)) {
                matching.push_back(o);
            }
        }
    }
    for (const Observer& o : matching) {
        if (o.executor) {
            // The notification is captured by value, since the poster's object may be gone when
            // the executor runs this.
            o.executor([block = o.block, alive = o.alive, notification] {
                if (*alive) {
                    (*block)(notification);
                }
            });
        } else {
            (*o.block)(notification);
        }
    }
}

void NotificationCenter::post(std::string name, const void* object, QVariantMap userInfo) {
    post(Notification{std::move(name), object, QVariant(), std::move(userInfo)});
}

}  // namespace platform
