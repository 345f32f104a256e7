#pragma once

#include <optional>
#include <string>

namespace platform {

// One exception or fatal signal of an event.
struct SentryException {
    std::string type;   // "std::runtime_error", "SIGSEGV"
    std::string value;  // its text
    std::string mechanism = "generic";  // how it was caught: "generic", "qt_event", "signalhandler", "terminate"
    bool handled = true;
    std::optional<int> signal;  // for signals: the number
};

}  // namespace platform
