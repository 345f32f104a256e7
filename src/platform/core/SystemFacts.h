#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Facts about the machine and the system, from uname, sysfs, the device tree
// and os-release: what the crash reports, the support form and the choice of
// recognition engine ask about.
class SystemFacts {
public:
    // The processor architecture as uname reports it ("x86_64", "aarch64").
    static std::string machine();
    // True on a 64-bit ARM processor (aarch64, arm64), where callers choose
    // the settings made for ARM machines.
    static bool isAppleSilicon();
    static bool isArm64Machine(std::string_view machine);
    // Checks that callers make before they use a newer system feature: every
    // feature they gate is there on Debian 12 and later, so both hold.
    static bool isMacOS10_15OrLater() { return true; }
    static bool isMacOS14OrLater() { return true; }
    static unsigned processorCount();

    // The machine's model as its firmware names it (DMI product name, or the
    // device tree's model on boards without DMI); none when neither says.
    // Callers keep their own fallback text.
    static std::optional<std::string> hardwareModel();
    // The system's version as major.minor.patch ("12.0.0" for Debian 12),
    // from os-release's VERSION_ID; none without a numeric one.
    static std::optional<std::string> systemVersion();
    // The same from the text of an os-release file.
    static std::optional<std::string> systemVersionFromOsRelease(std::string_view text);
};

}  // namespace platform
