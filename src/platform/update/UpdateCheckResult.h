#pragma once

#include <optional>
#include <string>

#include "platform/update/UpdateFeed.h"

namespace platform {

// How one feed check ended.
struct UpdateCheckResult {
    enum class Outcome { updateFound, upToDate, failed };
    Outcome outcome = Outcome::failed;
    bool interactive = false;
    std::optional<UpdateFeedItem> item;  // with updateFound
    std::string reason;                  // with failed: why, for the user and the log
};

}  // namespace platform
