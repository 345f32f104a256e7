/*
 * Answers the recogniser during a task: settings are read anew at each question, and progress is
 * stored here, then announced to the controller through its link.
 */
#include "app/main_controller/TaskOperation.h"

#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/main_controller/QueueViewController.h"
#include "app/main_controller/QueueViewControllerLink.h"
#include "kits/vellumokit/SettingsKeys.h"

namespace vellumo {

std::shared_ptr<QueueViewControllerLink> TaskOperation::delegate() const {
    std::lock_guard lock(delegateMutex_);
    return delegate_;
}

void TaskOperation::setDelegate(std::shared_ptr<QueueViewControllerLink> delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

bool TaskOperation::shouldPerformBest() { return UserDefaultsVellumo::shared().boolForKey(vellumokit::VisionBest); }

bool TaskOperation::shouldPerformLanguageCorrection() {
    return UserDefaultsVellumo::shared().boolForKey(vellumokit::VisionLangCorrection);
}

std::optional<std::string> TaskOperation::language() {
    return UserDefaultsVellumo::shared().stringForKey(vellumokit::VisionLanguage);
}

bool TaskOperation::isCancelledOCR() { return isCancelled(); }

void TaskOperation::progressOCRWithProgress(double progress, int) {
    // Turns percent into a fraction, 45 into 0.45, before the update, so the controller can read
    // the new value.
    progress_.store(progress / 100.0);
    if (auto link = delegate()) {
        // The lease holds off the controller's destruction during the call; after revocation it is
        // empty and nothing is announced.
        if (auto controller = link->lock()) controller->updateProgress();
    }
}

}  // namespace vellumo
