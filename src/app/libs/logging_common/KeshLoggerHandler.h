#pragma once

#include <memory>

#include "app/libs/logging_common/ZvLogHandler.h"

namespace keshkit {
class KeshLog;
}

namespace vellumo {

// The one sink of the hub: hands every line to KeshKit's logger files.
class KeshLoggerHandler final : public ZvLogHandler {
public:
    static const std::shared_ptr<KeshLoggerHandler>& shared();
    explicit KeshLoggerHandler(keshkit::KeshLog& handler) : handler_(handler) {}

    void log(ZvLogLevel level, std::string_view file, std::string_view function, std::int64_t line,
             const std::optional<std::string>& context, std::string_view message, const std::any& userInfo) override;
    void flush() override;

private:
    keshkit::KeshLog& handler_;
};

}  // namespace vellumo
