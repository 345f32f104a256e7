#pragma once

#include <mutex>
#include <shared_mutex>

namespace vellumo {

class QueueViewController;

// A weak reference to a controller that task threads can use: a lease keeps
// the controller alive while it is held, and the controller revokes the link
// when it goes, waiting for the leases out. Hold a lease only briefly, and
// never while waiting for the main thread.
class QueueViewControllerLink {
public:
    class Lease {
    public:
        explicit operator bool() const { return controller_ != nullptr; }
        QueueViewController* operator->() const { return controller_; }
        QueueViewController* get() const { return controller_; }

    private:
        friend class QueueViewControllerLink;
        Lease(std::shared_lock<std::shared_mutex> lock, QueueViewController* controller)
            : lock_(std::move(lock)), controller_(controller) {}
        std::shared_lock<std::shared_mutex> lock_;
        QueueViewController* controller_;
    };

    explicit QueueViewControllerLink(QueueViewController* controller) : controller_(controller) {}

    Lease lock() const {
        std::shared_lock lock(mutex_);
        QueueViewController* controller = controller_;
        if (controller == nullptr) return Lease({}, nullptr);
        return Lease(std::move(lock), controller);
    }

    void revoke() {
        std::unique_lock lock(mutex_);
        controller_ = nullptr;
    }

private:
    mutable std::shared_mutex mutex_;
    QueueViewController* controller_;
};

}  // namespace vellumo
