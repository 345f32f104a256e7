#pragma once

#include <chrono>
#include <map>
#include <string>

#include "platform/crash/SentryLevel.h"

namespace platform {

struct SentryBreadcrumb {
    SentryLevel level = SentryLevel::info;
    std::string category;
    std::string message;
    std::map<std::string, std::string> data;
    std::chrono::system_clock::time_point timestamp{};  // filled in when added, if left at the epoch
};

}  // namespace platform
