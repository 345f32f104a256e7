/*
 * Runs the latest of a burst of actions on the job that slept for it, and lets no two actions
 * overlap. The changing fields are reached through the serial queue: request() starts a job,
 * take() decides whether that job runs, waits or gives up, and endRun() opens the way for the
 * next. The action itself runs outside that queue.
 */
#include "app/libs/extensions/ZvDebouncerAsync.h"

#include <exception>

#include "app/libs/extensions/MakeTask.h"
#include "app/libs/logging_common/Log.h"

namespace vellumo {

ZvDebouncerAsync::State::State(double interval) : interval_(interval) {}

void ZvDebouncerAsync::State::request(std::function<void()> action) {
    serial_.sync([&] {
        if (isDisposed_) return;
        lastAction_ = std::move(action);
        const std::uint64_t generation = ++generation_;
        if (task_) task_->cancel();
        std::weak_ptr<State> weakState = weak_from_this();
        const double interval = interval_;
        task_ = makeTask([weakState, generation, interval](std::stop_token stopToken) {
            while (taskSleep(interval, stopToken)) {
                auto state = weakState.lock();
                if (!state) return;
                std::function<void()> action;
                Turn turn = state->take(generation, action);
                if (turn == Turn::none) return;
                // An earlier action is still running, so this job sleeps a further interval. With
                // 0.5 seconds, an action running from 0.5 to 1.7 and a request at 0.6, the job
                // wakes at 1.1 and 1.6 in vain and runs at 2.1.
                if (turn == Turn::wait) continue;
                try {
                    action();
                } catch (const std::exception& error) {
                    log().warning(std::string("Debounced action failed: ") + error.what());
                } catch (...) {
                    log().warning("Debounced action failed");
                }
                // The captures are let go before endRun(), so they are gone before another action
                // can start.
                action = nullptr;
                state->endRun();
                return;
            }
        });
    });
}

ZvDebouncerAsync::State::Turn ZvDebouncerAsync::State::take(std::uint64_t generation, std::function<void()>& action) {
    return serial_.sync([&] {
        if (isDisposed_ || generation != generation_ || !lastAction_) return Turn::none;
        if (isRunning_) return Turn::wait;
        action = std::move(lastAction_);
        lastAction_ = nullptr;
        // From here hasPendingTask() is false, and a new request finds no handle through which to
        // cancel the running job.
        task_.reset();
        isRunning_ = true;
        return Turn::run;
    });
}

void ZvDebouncerAsync::State::endRun() {
    serial_.sync([&] { isRunning_ = false; });
}

void ZvDebouncerAsync::State::dispose() {
    std::function<void()> dropped;  // let go outside the serial turn
    serial_.sync([&] {
        isDisposed_ = true;
        if (task_) task_->cancel();
        task_.reset();
        dropped = std::move(lastAction_);
        lastAction_ = nullptr;
    });
}

bool ZvDebouncerAsync::State::isDisposed() {
    return serial_.sync([&] { return isDisposed_; });
}

bool ZvDebouncerAsync::State::isRunning() {
    return serial_.sync([&] { return isRunning_; });
}

bool ZvDebouncerAsync::State::hasPendingTask() {
    return serial_.sync([&] { return task_.has_value(); });
}

ZvDebouncerAsync::ZvDebouncerAsync(double interval) : state_(std::make_shared<State>(interval)) {}

ZvDebouncerAsync::~ZvDebouncerAsync() {
    log().debug("#deinit zvDebouncer");
    // A job does the disposal, so the destructor does not wait for the serial queue; the copied
    // pointer keeps the state alive until then.
    makeTask([state = state_] { state->dispose(); });
}

void ZvDebouncerAsync::call(std::function<void()> action) {
    state_->request(std::move(action));
}

}  // namespace vellumo
