/*
 * Delays an action by sleeping in a pool job and then passing a block to the main queue, which
 * runs the latest action if nothing newer has come. The debouncer, its jobs and the blocks meet in
 * one Fields object under its lock. Jobs and blocks hold it weakly, so they do not keep it alive
 * while they wait.
 */
#include "app/libs/extensions/ZvDebouncer.h"

#include <chrono>
#include <exception>

#include "app/libs/extensions/MakeTask.h"
#include "app/libs/logging_common/Log.h"
#include "platform/core/MainQueue.h"

namespace vellumo {

ZvDebouncer::ZvDebouncer(double interval) : fields_(std::make_shared<Fields>()) {
    fields_->interval = interval;
}

ZvDebouncer::~ZvDebouncer() {
    log().debug("#deinit zvDebouncer");
    // A job or a main-queue block may still look at the fields: the lock stays.
    std::function<void()> dropped;
    // Declared after dropped, the lock is released first, so the action's captures are destroyed
    // outside it.
    std::lock_guard lock(fields_->lock);
    if (fields_->task) fields_->task->cancel();
    fields_->task.reset();
    dropped = std::move(fields_->lastAction);
    fields_->lastAction = nullptr;
    fields_->isDisposed = true;
}

void ZvDebouncer::call(std::function<void()> action) {
    std::lock_guard lock(fields_->lock);
    if (fields_->isDisposed) return;
    fields_->lastAction = std::move(action);
    // Cancelling cannot recall a block already on the main queue. If request 1 has queued its
    // block and request 2 comes, the block finds 1 != 2 and returns.
    const std::uint64_t generation = ++fields_->generation;
    if (fields_->task) fields_->task->cancel();
    std::weak_ptr<Fields> weakFields = fields_;
    const double interval = fields_->interval;
    fields_->task = makeTask([weakFields, generation, interval](std::stop_token stopToken) {
        if (!taskSleep(interval, stopToken)) return;
        platform::MainQueue::async([weakFields, generation] {
            auto fields = weakFields.lock();
            if (!fields) return;
            std::function<void()> run;
            {
                std::lock_guard lock(fields->lock);
                if (fields->isDisposed || fields->generation != generation || !fields->lastAction) return;
                // The action is taken out under the lock but run without it, so it may itself use
                // call() or isRunning().
                run = std::move(fields->lastAction);
                fields->lastAction = nullptr;
                fields->task.reset();
                fields->isRunning = true;
            }
            try {
                run();
            } catch (const std::exception& error) {
                log().warning(std::string("Debounced action failed: ") + error.what());
            } catch (...) {
                log().warning("Debounced action failed");
            }
            // The handlers above let a throwing action get here too, so isRunning does not stay
            // true after a failure.
            std::lock_guard lock(fields->lock);
            fields->isRunning = false;
        });
    });
}

double ZvDebouncer::interval() const {
    std::lock_guard lock(fields_->lock);
    return fields_->interval;
}

bool ZvDebouncer::isRunning() const {
    std::lock_guard lock(fields_->lock);
    return fields_->isRunning;
}

bool ZvDebouncer::hasPendingAction() const {
    std::lock_guard lock(fields_->lock);
    return static_cast<bool>(fields_->lastAction);
}

}  // namespace vellumo
