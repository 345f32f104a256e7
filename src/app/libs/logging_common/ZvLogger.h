/*
 * Offers one method per log level, which fills in the call site and passes the line to a single
 * private write. Values of other types go through describe, which picks a text form at compile
 * time, and are then logged like a debug message. The logger holds no changing state, so it can be
 * shared as a const object.
 */
#pragma once

#include <any>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/libs/logging_common/ZvLogHandler.h"

namespace vellumo {

// Writes lines to its handler with the caller's file, function and line,
// filled in at the call site. It neither filters by level nor adds anything
// to the message.
class ZvLogger {
public:
    ZvLogger(std::optional<std::string> context, std::shared_ptr<ZvLogHandler> handler)
        : context_(std::move(context)), handler_(std::move(handler)) {}

    // The location is a default argument, so it names whoever calls this method directly. A helper
    // that wraps the call must take a location itself and pass it on, or its lines will name the
    // helper.
    void error(std::string_view message, const std::any& userInfo = {},
               std::source_location where = std::source_location::current()) const {
        write(ZvLogLevel_error, message, userInfo, where);
    }
    void warning(std::string_view message, const std::any& userInfo = {},
                 std::source_location where = std::source_location::current()) const {
        write(ZvLogLevel_warning, message, userInfo, where);
    }
    void info(std::string_view message, const std::any& userInfo = {},
              std::source_location where = std::source_location::current()) const {
        write(ZvLogLevel_info, message, userInfo, where);
    }
    void debug(std::string_view message, const std::any& userInfo = {},
               std::source_location where = std::source_location::current()) const {
        write(ZvLogLevel_debug, message, userInfo, where);
    }

    // Logs "••• <label> = <value>" at debug level.
    template <typename T>
    void object(const T& value, std::string_view label = "?",
                std::source_location where = std::source_location::current()) const {
        std::string message = "••• ";
        message += label;
        message += " = ";
        message += describe(value);
        write(ZvLogLevel_debug, message, {}, where);
    }

    // Development aids; they do nothing in the built system.
    void dev(std::string_view, const std::any& = {}, std::source_location = std::source_location::current()) const {}
    // Neither callback is run, so side effects in the condition do not happen, and the result is
    // true whatever the condition would have said.
    bool devAssert(const std::function<bool()>&, const std::function<std::string()>&,
                   std::source_location = std::source_location::current()) const {
        return true;
    }

    const std::optional<std::string>& context() const { return context_; }
    const std::shared_ptr<ZvLogHandler>& handler() const { return handler_; }

    // "void vellumo::Foo::setupDefaults(int)" -> "setupDefaults()".
    static std::string shortFunctionName(std::string_view function);

    template <typename T>
    static std::string describe(const T& value) {
        // Text comes first, so strings and literals are copied as they are instead of going
        // through a stream.
        if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            return std::string(std::string_view(value));
        } else if constexpr (std::is_same_v<T, bool>) {
            // bool is an arithmetic type too; tested after that branch it would read 1 or 0.
            return value ? "true" : "false";
        } else if constexpr (std::is_arithmetic_v<T>) {
            // Characters count as numbers here, so 'A' reads 65, and a double of 1.5 reads
            // 1.500000.
            return std::to_string(value);
        } else if constexpr (requires(std::ostream& out) { out << value; }) {
            std::ostringstream out;
            out << value;
            return out.str();
        } else {
            return "<value>";
        }
    }

private:
    void write(ZvLogLevel level, std::string_view message, const std::any& userInfo, std::source_location where) const;

    // Both are set once at construction, so threads can log through one logger without a lock
    // here; concurrent calls then meet in the handler.
    const std::optional<std::string> context_;
    const std::shared_ptr<ZvLogHandler> handler_;
};

}  // namespace vellumo
