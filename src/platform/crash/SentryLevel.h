/*
 * Names the severities of a report and gives the lower-case word that stands for them in payloads
 * and log lines.
 */
#pragma once

#include <string_view>

namespace platform {

enum class SentryLevel { debug, info, warning, error, fatal };

constexpr std::string_view sentryLevelName(SentryLevel level) {
    switch (level) {
        case SentryLevel::debug: return "debug";
        case SentryLevel::info: return "info";
        case SentryLevel::warning: return "warning";
        case SentryLevel::error: return "error";
        case SentryLevel::fatal: return "fatal";
    }
    // Reached only by a value outside the enumerators.
    return "error";
}

}  // namespace platform
