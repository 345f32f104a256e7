/*
 * Passes log lines and flushes on to the shared KeshKit logger, copying the file and function
 * views into terminated strings on the way and leaving the user info out.
 */
#include "app/libs/logging_common/KeshLoggerHandler.h"

#include <string>

#include "kits/keshkit/KeshLog.h"

namespace vellumo {

const std::shared_ptr<KeshLoggerHandler>& KeshLoggerHandler::shared() {
    static const std::shared_ptr<KeshLoggerHandler> instance =
        std::make_shared<KeshLoggerHandler>(keshkit::KeshLog::sharedObject());
    return instance;
}

void KeshLoggerHandler::log(ZvLogLevel level, std::string_view file, std::string_view function, std::int64_t line,
                            const std::optional<std::string>& context, std::string_view message, const std::any&) {
    // KeshKit takes NUL-terminated byte strings valid for the call.
    const std::string fileText(file);
    const std::string functionText(function);
    // An absent context stays absent instead of becoming an empty text. When present, the view
    // borrows the caller's string, which lives until this call returns.
    std::optional<std::string_view> contextText;
    if (context) {
        contextText = *context;
    }
    handler_.logLevel(level, fileText.c_str(), functionText.c_str(), line, contextText, message);
}

void KeshLoggerHandler::flush() { handler_.flush(); }

}  // namespace vellumo
