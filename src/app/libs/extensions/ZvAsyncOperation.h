#pragma once

#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/libs/extensions/TaskHandle.h"
#include "platform/core/Operation.h"

namespace vellumo {

// Runs a body as an operation of an operation queue: the queue sees it as
// executing until the body has returned. Subclasses override mainAsync();
// the body runs on a pool thread and learns of cancellation through its stop
// token. Make subclasses with std::make_shared.
class ZvAsyncOperation : public platform::Operation {
public:
    enum class State { ready, executing, finished };
    static std::string_view rawValue(State state);
    static std::optional<State> stateFromRawValue(std::string_view text);
    // "isReady", "isExecuting", "isFinished".
    static std::string observationKey(State state);

    ZvAsyncOperation();

    bool isReady() const override;
    bool isExecuting() const override;
    bool isFinished() const override;
    bool isAsynchronous() const override { return true; }

    void start() override;
    void cancel() override;
    // Must not be used; stops the process.
    void main() final;
    // The body. The base version stops the process.
    virtual void mainAsync(std::stop_token stopToken);

    State state() const;

private:
    void changeState(State state);

    mutable std::mutex stateLock;
    State _state = State::ready;
    std::optional<TaskHandle> executionTask;
};

}  // namespace vellumo
