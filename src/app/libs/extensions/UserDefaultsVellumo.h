#pragma once

#include <QVariant>
#include <string>
#include <vector>

#include "kits/vellumokit/ZedodAZASqueezeMode.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"

namespace vellumo {

// The application's additions to the settings store: the suite that the
// application, the action programs and VellumoKit share, and the start-up
// defaults.
struct UserDefaultsVellumo {
    // The app group whose suite and container the programs share.
    static constexpr const char* kAppGroup = "T4RV9KQ2LX.vellumo";
    // The maker-wide group (container only).
    static constexpr const char* kCompanyGroup = "T4RV9KQ2LX.marrowin";

    // The shared suite "T4RV9KQ2LX.vellumo": one object per process, created
    // on first use. Every reader and writer of a shared setting goes through it.
    static platform::UserDefaults& shared();

    // Logs the main keys of the suite, one info line each, registered values
    // included.
    static void dump(const platform::UserDefaults& defaults);
    // "Optional(<value>)" or "nil", the way dump() shows a value.
    static std::string describe(const QVariant& value);
};

}  // namespace vellumo
