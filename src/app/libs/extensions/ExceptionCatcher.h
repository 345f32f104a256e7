#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/core/Error.h"

namespace vellumo {

// Runs calls that report failure by raising, and turns what they raise into
// an Error, so that it never unwinds through our own code. On Linux "a raised
// platform exception" is:
// - a platform::Exception, which our platform layer raises where the other
//   platform's interfaces raise (error: its name, code 0, its user info);
// - any std::exception from Qt, qpdf or the standard library (error: its
//   type's name, code 0, user info {"what": its message}, the only
//   information such an exception carries);
// - a platform::Error thrown by catchingException, which passes unchanged.
// Anything else that is thrown is not caught and travels on to the caller.
class ExceptionCatcher {
public:
    // True when the block ran to its end (the error place is left alone);
    // false when it raised, with the error stored in `error`.
    static bool zvCatchException(const std::function<void()>& block, platform::Error* error);
};

// Runs the body under ExceptionCatcher and returns its value, or throws the
// error made from what it raised.
template <typename Body>
auto catchingException(Body&& body) -> std::invoke_result_t<Body&> {
    using Result = std::invoke_result_t<Body&>;
    platform::Error error;
    if constexpr (std::is_void_v<Result>) {
        if (!ExceptionCatcher::zvCatchException([&] { body(); }, &error)) throw error;
    } else {
        std::optional<Result> slot;
        if (!ExceptionCatcher::zvCatchException([&] { slot.emplace(body()); }, &error)) throw error;
        return std::move(*slot);
    }
}

}  // namespace vellumo
