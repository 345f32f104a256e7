#pragma once

#include <cstdint>
#include <functional>
#include <source_location>
#include <string_view>

namespace platform {

// The platform layer sits below the kits, so it cannot use their logger.
// It writes through this hook, which KeshKit's logger takes over when it
// starts; before that, warnings and errors go to standard error.
using PlatformLogSink = std::function<void(std::uint8_t level, std::string_view file, std::string_view function,
                                           std::int64_t line, std::string_view message)>;

void setPlatformLogSink(PlatformLogSink sink);

void platformLog(std::uint8_t level, std::string_view message,
                 std::source_location where = std::source_location::current());

// Level masks, the same values as the application's log levels.
inline constexpr std::uint8_t kPlatformLogError = 1;
inline constexpr std::uint8_t kPlatformLogWarning = 3;
inline constexpr std::uint8_t kPlatformLogInfo = 31;
inline constexpr std::uint8_t kPlatformLogDebug = 127;

}  // namespace platform
