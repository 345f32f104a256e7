#pragma once

#include <exception>
#include <string>

namespace platform {

// An exception caught where it would otherwise have left an event handler.
struct CaughtException {
    std::string type;  // the C++ type name, demangled
    std::string description;  // what() or a fixed text for other thrown values

    // Describes the exception being handled; call inside a catch block.
    static CaughtException current();
};

}  // namespace platform
