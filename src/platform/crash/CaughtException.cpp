/*
 * Turns the exception handled by the enclosing catch block into two strings, taking the type name
 * from the C++ runtime and the text from a nested rethrow.
 */
#include "platform/crash/CaughtException.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace platform {
namespace {

std::string demangled(const char* name) {
    if (!name) return "unknown";
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

}  // namespace

CaughtException CaughtException::current() {
    CaughtException result;
    const std::type_info* type = abi::__cxa_current_exception_type();
    result.type = type ? demangled(type->name()) : std::string("unknown");
    try {
        // Rethrows the exception already being handled; with none active this would call
        // std::terminate.
        throw;
    } catch (const std::exception& exception) {
        result.description = exception.what();
    } catch (...) {
        result.description = "a thrown value that is not a std::exception";
    }
    return result;
}

}  // namespace platform
