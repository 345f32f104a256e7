/*
 * Keeps a process-wide list of running activities, each identified by the shared token that
 * beginActivity() returns and that endActivity() needs to take it off again.
 */
#include "platform/extension/ProcessInfo.h"

#include <algorithm>

namespace platform {

ProcessInfo& ProcessInfo::processInfo() {
    static ProcessInfo info;
    return info;
}

ProcessInfo::ActivityToken ProcessInfo::beginActivity(std::uint64_t options, std::string reason) {
    auto token = std::make_shared<const Activity>(Activity{options, std::move(reason)});
    std::lock_guard lock(mutex_);
    activities_.push_back(token);
    return token;
}

void ProcessInfo::endActivity(const ActivityToken& token) {
    std::lock_guard lock(mutex_);
    // Tokens compare by pointer, so two activities with the same reason stay distinct, and a token
    // already ended removes nothing.
    activities_.erase(std::remove(activities_.begin(), activities_.end(), token), activities_.end());
}

std::vector<std::string> ProcessInfo::activeActivityReasons() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> reasons;
    for (const auto& activity : activities_) reasons.push_back(activity->reason);
    return reasons;
}

}  // namespace platform
