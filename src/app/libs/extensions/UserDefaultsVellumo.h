#pragma once

#include <QVariant>
#include <string>
#include <vector>

#include "kits/vellumokit/squeeze/ZedodAZASqueezeMode.h"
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

    // Start-up of the application (not of the action programs), on the main
    // thread before anything else reads a setting: moves the settings of
    // older versions from the standard defaults into the shared suite once,
    // registers the default values, logs them, loads the stored squeeze modes
    // and keeps the shared recognition languages in step with
    // "KeshOCRDidUpdateLanguages".
    static void setupDefaults();
    // The same on the given objects; the observation lasts as long as the token.
    static platform::ObserverToken setupDefaults(platform::UserDefaults& shared, platform::UserDefaults& standard);

    // Loads the stored squeeze-mode list of the suite into VellumoKit;
    // entries out of range are left out with a warning each.
    static void loadSqueezeModes(const platform::UserDefaults& suite);

    // Stores the edited list as the user's definitions and synchronises.
    static void storeSqueezeModes(const std::vector<vellumokit::ZedodAZASqueezeMode>& modes);
    static void storeSqueezeModes(const std::vector<vellumokit::ZedodAZASqueezeMode>& modes,
                                  platform::UserDefaults& suite);

    // The handler of "KeshOCRDidUpdateLanguages": the notification's value
    // becomes the shared `OCRLanguages`; without one the stored value goes,
    // so the registered "eng" applies again.
    static void storeUpdatedOCRLanguages(const platform::Notification& notification);
    static void storeUpdatedOCRLanguages(const platform::Notification& notification, platform::UserDefaults& suite);

    static constexpr const char* kOCRDidUpdateLanguages = "KeshOCRDidUpdateLanguages";
};

}  // namespace vellumo
