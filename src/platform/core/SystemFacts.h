#pragma once

#include <string>
#include <string_view>

namespace platform {

// Facts about the machine and the system that the other platform's code
// asked its system for.
class SystemFacts {
public:
    // The processor architecture as uname reports it ("x86_64", "aarch64").
    static std::string machine();
    // True on a 64-bit ARM processor, the counterpart of that platform's
    // own-silicon test.
    static bool isAppleSilicon();
    static bool isArm64Machine(std::string_view machine);
    // Version checks written for the other platform: every feature they gate
    // exists here.
    static bool isMacOS10_15OrLater() { return true; }
    static bool isMacOS14OrLater() { return true; }
    static unsigned processorCount();
};

}  // namespace platform
