#pragma once

#include <filesystem>

namespace vellumo {

// The container folder of the group "T4RV9KQ2LX.vellumo", determined once.
const std::filesystem::path& appSharedFolder();
// The container folder of the maker-wide group "T4RV9KQ2LX.marrowin",
// determined once; start-up copies the recognition data folder there.
const std::filesystem::path& appSharedFolderForCompany();

}  // namespace vellumo
