#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace keshkit {

// An extra sink of KeshLog, called for every line on the writing thread.
class KeshLogHandler {
public:
    virtual ~KeshLogHandler() = default;
    virtual void logLevel(std::uint8_t level, const char* file, const char* function, std::int64_t line,
                          std::optional<std::string_view> context, std::string_view message) = 0;
    virtual void flush() = 0;
};

}  // namespace keshkit
