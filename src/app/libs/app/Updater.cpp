#include "app/libs/app/Updater.h"

#include "platform/core/BundleInfo.h"
#include "platform/core/UserDefaults.h"

namespace vellumo {

bool Updater::updaterIsBeta() {
    return updaterIsBeta(platform::mainBundleInfo().shortVersion, platform::UserDefaults::standardUserDefaults());
}

bool Updater::updaterIsBeta(std::string_view shortVersion, const platform::UserDefaults& standard) {
    // Case matters: "3.0B2" is no beta by itself.
    return shortVersion.find('b') != std::string_view::npos || standard.boolForKey(kBetaKey);
}

}  // namespace vellumo
