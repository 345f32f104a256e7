#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

// The shared folder ("container") of an application group:
// $XDG_DATA_HOME/vellumo/groups/<group>/, made private (0700) when it is
// created. Programs of the same group find their common files there.
struct GroupContainer {
    static std::filesystem::path folder(std::string_view group);
};

}  // namespace platform
