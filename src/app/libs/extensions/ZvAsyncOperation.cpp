/*
 * Drives an operation through ready, executing and finished while its body runs in a job from
 * makeTask(). start() launches the job, which calls mainAsync() and then marks the operation
 * finished, whether the body returned or threw. stateLock guards the state and the job's handle,
 * which start() and cancel() may use from different threads.
 */
#include "app/libs/extensions/ZvAsyncOperation.h"

#include <cstdlib>
#include <exception>
#include <memory>

#include "app/libs/extensions/MakeTask.h"
#include "app/libs/logging_common/Log.h"

namespace vellumo {

std::string_view ZvAsyncOperation::rawValue(State state) {
    switch (state) {
        case State::ready: return "ready";
        case State::executing: return "executing";
        case State::finished: return "finished";
    }
    return "ready";
}

std::optional<ZvAsyncOperation::State> ZvAsyncOperation::stateFromRawValue(std::string_view text) {
    for (State state : {State::ready, State::executing, State::finished}) {
        if (rawValue(state) == text) return state;
    }
    return std::nullopt;
}

std::string ZvAsyncOperation::observationKey(State state) {
    std::string key(rawValue(state));
    // Turns "finished" into "isFinished"; the shift works because the three raw values begin with
    // a lower-case ASCII letter.
    key[0] = static_cast<char>(key[0] - 'a' + 'A');
    return "is" + key;
}

ZvAsyncOperation::ZvAsyncOperation() = default;

ZvAsyncOperation::State ZvAsyncOperation::state() const {
    std::lock_guard lock(stateLock);
    return _state;
}

bool ZvAsyncOperation::isReady() const {
    return Operation::isReady() && state() == State::ready;
}

bool ZvAsyncOperation::isExecuting() const {
    return state() == State::executing;
}

bool ZvAsyncOperation::isFinished() const {
    return state() == State::finished;
}

// Going from ready to executing announces isExecuting and isReady, since both answers change. The
// announcements stay outside stateLock: an observer that asks for the state during one would
// otherwise lock the mutex twice on its thread.
void ZvAsyncOperation::changeState(State state) {
    const State former = this->state();
    const std::string newKey = observationKey(state);
    const std::string formerKey = observationKey(former);
    willChangeValueForKey(newKey);
    willChangeValueForKey(formerKey);
    {
        std::lock_guard lock(stateLock);
        _state = state;
    }
    didChangeValueForKey(newKey);
    didChangeValueForKey(formerKey);
}

void ZvAsyncOperation::start() {
    if (isCancelled()) {
        // The queue waits for the finished state, so an operation cancelled before its start must
        // still reach it, here without executing.
        changeState(State::finished);
        return;
    }
    changeState(State::executing);
    // A waiting job does not keep the operation alive; once locked, self holds it until the state
    // is finished.
    std::weak_ptr<ZvAsyncOperation> weakSelf = std::static_pointer_cast<ZvAsyncOperation>(shared_from_this());
    TaskHandle task = makeTask([weakSelf](std::stop_token stopToken) {
        auto self = weakSelf.lock();
        if (!self) return;
        if (self->isCancelled()) {
            self->changeState(State::finished);
            return;
        }
        try {
            self->mainAsync(stopToken);
        } catch (const std::exception& error) {
            log().warning(std::string("Asynchronous operation failed: ") + error.what());
        } catch (...) {
            log().warning("Asynchronous operation failed");
        }
        // The queue waits for this: the body has ended.
        self->changeState(State::finished);
    });
    bool cancelledMeanwhile = false;
    {
        std::lock_guard lock(stateLock);
        executionTask = task;
        cancelledMeanwhile = isCancelled();
    }
    // A cancel() that came before the handle was kept could not reach the job.
    if (cancelledMeanwhile) task.cancel();
}

void ZvAsyncOperation::cancel() {
    // The flag is set before the handle is read, while start() stores the handle before it reads
    // the flag. Whichever comes second sees the other's step, so the job gets its stop request.
    Operation::cancel();
    std::optional<TaskHandle> task;
    {
        std::lock_guard lock(stateLock);
        task = executionTask;
    }
    if (task) task->cancel();
}

void ZvAsyncOperation::main() {
    log().error("You must not override `main`. Subclasses must implement `mainAsync`.");
    std::abort();
}

void ZvAsyncOperation::mainAsync(std::stop_token) {
    log().error("Subclasses must implement `mainAsync`.");
    std::abort();
}

}  // namespace vellumo
