/*
 * Shortens the call site's function name and hands the line to the handler; a logger without a
 * handler drops it.
 */
#include "app/libs/logging_common/ZvLogger.h"

namespace vellumo {

std::string ZvLogger::shortFunctionName(std::string_view function) {
    // Cutting at the first parenthesis comes first, so spaces and scopes among the parameters
    // cannot mislead the searches below. Without a parenthesis the whole text is kept.
    auto open = function.find('(');
    std::string_view head = function.substr(0, open);
    auto space = head.find_last_of(' ');
    if (space != std::string_view::npos) head = head.substr(space + 1);
    auto scope = head.rfind("::");
    if (scope != std::string_view::npos) head = head.substr(scope + 2);
    if (head.empty()) return std::string(function);
    return std::string(head) + "()";
}

void ZvLogger::write(ZvLogLevel level, std::string_view message, const std::any& userInfo,
                     std::source_location where) const {
    if (!handler_) return;
    handler_->log(level, where.file_name(), shortFunctionName(where.function_name()), where.line(), context_, message,
                  userInfo);
}

}  // namespace vellumo
