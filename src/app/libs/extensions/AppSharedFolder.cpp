/*
 * Each folder's path sits in a function-local static: threads that call at the same time wait for
 * one lookup, and the returned reference stays valid until exit.
 */
#include "app/libs/extensions/AppSharedFolder.h"

#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "platform/core/GroupContainer.h"

namespace vellumo {

const std::filesystem::path& appSharedFolder() {
    static const std::filesystem::path folder = platform::GroupContainer::folder(UserDefaultsVellumo::kAppGroup);
    return folder;
}

const std::filesystem::path& appSharedFolderForCompany() {
    static const std::filesystem::path folder = platform::GroupContainer::folder(UserDefaultsVellumo::kCompanyGroup);
    return folder;
}

}  // namespace vellumo
