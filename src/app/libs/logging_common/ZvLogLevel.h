#pragma once

#include <cstdint>

namespace vellumo {

// Cumulative masks: each level holds the bits of every more severe one.
using ZvLogLevel = std::uint8_t;
inline constexpr ZvLogLevel ZvLogLevel_off = 0;
inline constexpr ZvLogLevel ZvLogLevel_error = 1;
inline constexpr ZvLogLevel ZvLogLevel_warning = 3;
inline constexpr ZvLogLevel ZvLogLevel_userWarn = 7;
inline constexpr ZvLogLevel ZvLogLevel_user = 15;
inline constexpr ZvLogLevel ZvLogLevel_info = 31;
inline constexpr ZvLogLevel ZvLogLevel_timer = 63;
inline constexpr ZvLogLevel ZvLogLevel_debug = 127;
inline constexpr ZvLogLevel ZvLogLevel_all = 255;

}  // namespace vellumo
