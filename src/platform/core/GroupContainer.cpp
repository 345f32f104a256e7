#include "platform/core/GroupContainer.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "platform/core/Paths.h"
#include "platform/core/PlatformLog.h"

namespace platform {

std::filesystem::path GroupContainer::folder(std::string_view group) {
    const std::filesystem::path groups = Paths::dataHome() / "vellumo" / "groups";
    const std::filesystem::path folder = groups / std::string(group);
    std::error_code ec;
    std::filesystem::create_directories(groups, ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        // Callers expect a folder and have no failure path; the first file
        // operation in it reports the problem.
        platformLog(kPlatformLogWarning, "GroupContainer: cannot create " + folder.string() + ": " + std::strerror(errno));
    }
    return folder;
}

}  // namespace platform
