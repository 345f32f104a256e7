#pragma once

namespace platform {

// How urgent work is. The numbers are fixed, because settings and logs store
// them and must read the same in every version. Only a hint: background work
// runs on threads of lower scheduling priority, everything else on the shared
// pool.
enum class QualityOfService : int {
    userInteractive = 0x21,
    userInitiated = 0x19,
    utility = 0x11,
    background = 0x09,
    defaultQoS = -1,
};

}  // namespace platform
