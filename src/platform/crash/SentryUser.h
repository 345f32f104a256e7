/*
 * Identifies the user of a report by one id string.
 */
#pragma once

#include <string>

namespace platform {

struct SentryUser {
    std::string userId;
};

}  // namespace platform
