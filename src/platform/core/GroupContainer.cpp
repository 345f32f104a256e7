#include "platform/core/GroupContainer.h"

#include <string>

#include "platform/core/Paths.h"
#include "platform/core/PlatformLog.h"
#include "platform/core/PrivateFolder.h"

namespace platform {

std::filesystem::path GroupContainer::folder(std::string_view group) {
    const std::filesystem::path groups = Paths::dataHome() / "vellumo" / "groups";
    const std::filesystem::path folder = groups / std::string(group);
    std::error_code ec;
    std::filesystem::create_directories(groups, ec);
    if (std::string why; !PrivateFolder::make(folder, &why)) {
        // Callers expect a folder and have no failure path; the first file
        // operation in it reports the problem.
        platformLog(kPlatformLogWarning, "GroupContainer: " + why);
    }
    return folder;
}

}  // namespace platform
