#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/libs/logging_common/ZvLogLevel.h"

namespace vellumo {

// A log sink. Sinks are registered, found and removed by object identity.
class ZvLogHandler {
public:
    virtual ~ZvLogHandler() = default;
    virtual void log(ZvLogLevel level, std::string_view file, std::string_view function, std::int64_t line,
                     const std::optional<std::string>& context, std::string_view message, const std::any& userInfo) = 0;
    virtual void flush() = 0;
};

}  // namespace vellumo
