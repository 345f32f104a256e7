#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Notification.h"

namespace platform {

// Observers are called after the post, outside every lock. An observer with an
// executor is called through it (the main queue's executor delivers
// asynchronously); one without is called on the posting thread.
class NotificationCenter {
public:
    using Block = std::function<void(const Notification&)>;
    using Executor = std::function<void(std::function<void()>)>;
    using Token = std::uint64_t;

    static NotificationCenter& defaultCenter();

    // An empty name observes every notification; a null object every sender.
    Token addObserver(std::string name, const void* object, Executor executor, Block block);
    void removeObserver(Token token);
    void post(const Notification& notification);
    void post(std::string name, const void* object = nullptr, QVariantMap userInfo = {});

private:
    struct Observer {
        Token token;
        std::string name;
        const void* object;
        Executor executor;
        std::shared_ptr<Block> block;
        std::shared_ptr<std::atomic<bool>> alive;
    };
    std::mutex mutex_;
    std::vector<Observer> observers_;
    Token nextToken_ = 1;
};

// Removes its observer when it goes away.
class ObserverToken {
public:
    ObserverToken() = default;
    explicit ObserverToken(NotificationCenter::Token token, NotificationCenter* center = &NotificationCenter::defaultCenter())
        : token_(token), center_(center) {}
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ObserverToken(ObserverToken&& other) noexcept { *this = std::move(other); }
    ObserverToken& operator=(ObserverToken&& other) noexcept {
        reset();
        token_ = other.token_;
        center_ = other.center_;
        other.token_ = 0;
        return *this;
    }
    ~ObserverToken() { reset(); }
    void reset() {
        if (token_ != 0 && center_ != nullptr) {
            center_->removeObserver(token_);
        }
        token_ = 0;
    }

private:
    NotificationCenter::Token token_ = 0;
    NotificationCenter* center_ = nullptr;
};

}  // namespace platform
