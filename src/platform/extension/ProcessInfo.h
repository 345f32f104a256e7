#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Activities a process declares while it does work that must not be cut
// short. Linux has no sudden termination to hold off; the activities are
// kept so that the host (and the log) can tell what the process is busy with.
class ProcessInfo {
public:
    // The user-initiated activity: no idle sleep, no sudden or automatic termination.
    static constexpr std::uint64_t kActivityUserInitiated = 0x00FFFFFFULL;

    struct Activity {
        std::uint64_t options;
        std::string reason;
    };
    using ActivityToken = std::shared_ptr<const Activity>;

    static ProcessInfo& processInfo();

    ActivityToken beginActivity(std::uint64_t options, std::string reason);
    void endActivity(const ActivityToken& token);
    std::vector<std::string> activeActivityReasons() const;

private:
    mutable std::mutex mutex_;
    std::vector<ActivityToken> activities_;
};

}  // namespace platform
