#include "platform/core/SystemFacts.h"

#include <sys/utsname.h>

#include <thread>

namespace platform {

std::string SystemFacts::machine() {
    utsname names{};
    if (uname(&names) != 0) return {};
    return names.machine;
}

bool SystemFacts::isArm64Machine(std::string_view machine) {
    return machine == "aarch64" || machine == "arm64" || machine == "aarch64_be";
}

bool SystemFacts::isAppleSilicon() {
    return isArm64Machine(machine());
}

unsigned SystemFacts::processorCount() {
    unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : count;
}

}  // namespace platform
