/*
 * Takes one unit of work from pending to finished. start() decides under transition_ whether the
 * body runs, then setState() announces the end through didChangeValueForKey(), which serves the
 * completion block, observers, dependents and waiters in that order. cancel() competes with
 * start() for transition_, while mutex_ guards the name, the links between operations and the
 * completion block. Change notices and the completion block run with neither lock held.
 */
#include "platform/core/Operation.h"

#include <algorithm>
#include <exception>

#include "platform/core/PlatformLog.h"

namespace platform {
namespace {

constexpr std::string_view kIsReady = "isReady";
constexpr std::string_view kIsExecuting = "isExecuting";
constexpr std::string_view kIsFinished = "isFinished";
constexpr std::string_view kIsCancelled = "isCancelled";

}  // namespace

Operation::Operation() = default;
Operation::~Operation() = default;

void Operation::start() {
    if (state_.load() != State::pending) {
        platformLog(kPlatformLogWarning, "Operation: start() on an operation that already started");
        return;
    }
    if (!cancelled_.load() && !isReady()) {
        platformLog(kPlatformLogWarning, "Operation: start() on an operation that is not ready");
        return;
    }
    // The check and the change are one step for cancel(): a cancel that
    // comes before it keeps main() from running.
    bool runBody = false;
    willChangeValueForKey(kIsExecuting);
    {
        std::lock_guard guard(transition_);
        if (state_.load() != State::pending) return;  // a second start() on another thread
        runBody = !cancelled_.load();
        if (runBody) state_.store(State::executing);
    }
    didChangeValueForKey(kIsExecuting);
    if (runBody) {
        // Whatever main() throws ends here, so setState() below is still reached and waiters and
        // dependents are not left hanging.
        try {
            main();
        } catch (const std::exception& error) {
            platformLog(kPlatformLogWarning, std::string("Operation body failed: ") + error.what());
        } catch (...) {
            platformLog(kPlatformLogWarning, "Operation body failed with an unknown exception");
        }
    }
    setState(State::finished);
}

void Operation::main() {}

// The store sits between will and did because didChangeValueForKey() reads isFinished() to
// recognise the end. Announcing isFinished first means the completion block has run before
// observers hear that isExecuting changed.
void Operation::setState(State state) {
    willChangeValueForKey(kIsFinished);
    willChangeValueForKey(kIsExecuting);
    state_.store(state);
    didChangeValueForKey(kIsFinished);
    didChangeValueForKey(kIsExecuting);
}

void Operation::cancel() {
    if (cancelled_.load()) return;
    willChangeValueForKey(kIsCancelled);
    bool changed = false;
    {
        std::lock_guard guard(transition_);
        changed = !cancelled_.exchange(true);
    }
    if (!changed) return;
    didChangeValueForKey(kIsCancelled);
    // A cancelled operation is ready, so that its queue can start (and so
    // finish) it at once; its dependents may be satisfied now.
    didChangeValueForKey(kIsReady);
}

bool Operation::isReady() const {
    return isCancelled() || dependenciesSatisfied();
}

bool Operation::isExecuting() const {
    return state_.load() == State::executing;
}

bool Operation::isFinished() const {
    return state_.load() == State::finished;
}

// transition_ keeps start() from moving to executing between the two reads. Cancelled while
// pending gives true at once, as start() can then no longer run main(); cancelled while executing
// gives false until the state is finished.
bool Operation::satisfiesDependents() const {
    std::lock_guard guard(transition_);
    if (isFinished()) return true;
    return cancelled_.load() && !isExecuting();
}

bool Operation::dependenciesSatisfied() const {
    std::vector<std::shared_ptr<Operation>> deps;
    {
        std::lock_guard lock(mutex_);
        // A copy is checked so that mutex_ is not held while each dependency takes its own
        // transition_. An empty list counts as satisfied.
        deps = dependencies_;
    }
    return std::all_of(deps.begin(), deps.end(), [](const auto& d) { return d->satisfiesDependents(); });
}

// Links both ways: this operation owns its dependency, which holds just a weak reference back, so
// the pair does not keep itself alive. The two mutexes are taken one after the other, so
// operations linking to each other cannot deadlock here.
void Operation::addDependency(const std::shared_ptr<Operation>& operation) {
    if (!operation || operation.get() == this) return;
    {
        std::lock_guard lock(mutex_);
        if (std::find(dependencies_.begin(), dependencies_.end(), operation) != dependencies_.end()) return;
        dependencies_.push_back(operation);
    }
    std::weak_ptr<Operation> self = weak_from_this();
    // Without a shared owner no back link can be made: isReady() still counts the dependency, but
    // its end sends this operation no notice.
    if (self.expired()) {
        platformLog(kPlatformLogWarning, "Operation: dependencies need an operation made with std::make_shared");
    } else {
        std::lock_guard lock(operation->mutex_);
        operation->dependents_.push_back(self);
    }
    // Sent after both lists are updated, so a queue checks isReady() afresh even if the dependency
    // finished before the back link was there to carry its notice.
    willChangeValueForKey(kIsReady);
    didChangeValueForKey(kIsReady);
}

void Operation::removeDependency(const std::shared_ptr<Operation>& operation) {
    if (!operation) return;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find(dependencies_.begin(), dependencies_.end(), operation);
        if (it == dependencies_.end()) return;
        dependencies_.erase(it);
    }
    {
        std::lock_guard lock(operation->mutex_);
        auto& list = operation->dependents_;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [this](const std::weak_ptr<Operation>& w) {
                                      auto locked = w.lock();
                                      return !locked || locked.get() == this;
                                  }),
                   list.end());
    }
    willChangeValueForKey(kIsReady);
    didChangeValueForKey(kIsReady);
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
    std::lock_guard lock(mutex_);
    return dependencies_;
}

void Operation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard lock(mutex_);
    completionBlock_ = std::move(block);
}

bool Operation::hasCompletionBlock() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(completionBlock_);
}

void Operation::waitUntilFinished() const {
    std::unique_lock lock(finishMutex_);
    // Waits on finishSignalled_ and not on isFinished(), which turns true before the completion
    // block has run.
    finishedCondition_.wait(lock, [this] { return finishSignalled_; });
}

bool Operation::waitUntilFinished(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(finishMutex_);
    return finishedCondition_.wait_for(lock, timeout, [this] { return finishSignalled_; });
}

std::string Operation::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void Operation::setName(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

Observation Operation::observe(ChangeObserver observer) {
    return observers_.add(std::move(observer));
}

void Operation::willChangeValueForKey(std::string_view key) {
    observers_.notify(key, ChangePhase::willChange);
}

// finishHandled_ is set just when isFinished() already holds, so an early notice does not use up
// the single finish, and a repeated one reaches observers but runs nothing else. A subclass must
// therefore update its state before calling this. Dependents also hear of a cancel, which may
// satisfy them without a finish.
void Operation::didChangeValueForKey(std::string_view key) {
    const bool finishing = key == kIsFinished && isFinished() && !finishHandled_.exchange(true);
    if (finishing) runCompletionBlock();
    observers_.notify(key, ChangePhase::didChange);
    if (finishing || key == kIsCancelled) notifyDependents();
    if (finishing) {
        {
            std::lock_guard lock(finishMutex_);
            finishSignalled_ = true;
        }
        finishedCondition_.notify_all();
    }
}

void Operation::runCompletionBlock() {
    std::function<void()> block;
    {
        std::lock_guard lock(mutex_);
        // Moved out so the block runs without mutex_ and may call setCompletionBlock() or name()
        // on this operation.
        block = std::move(completionBlock_);
        completionBlock_ = nullptr;
    }
    if (!block) return;
    try {
        block();
    } catch (const std::exception& error) {
        platformLog(kPlatformLogWarning, std::string("Operation completion block failed: ") + error.what());
    } catch (...) {
        platformLog(kPlatformLogWarning, "Operation completion block failed with an unknown exception");
    }
}

void Operation::notifyDependents() {
    std::vector<std::shared_ptr<Operation>> dependents;
    {
        std::lock_guard lock(mutex_);
        for (const auto& weak : dependents_) {
            if (auto d = weak.lock()) dependents.push_back(std::move(d));
        }
    }
    for (const auto& d : dependents) d->dependencyChanged();
}

// Tells of a possible change only: with two dependencies, the first to finish sends this while
// isReady() is still false, so listeners must ask.
void Operation::dependencyChanged() {
    observers_.notify(kIsReady, ChangePhase::didChange);
}

}  // namespace platform
