#pragma once

#include <filesystem>
#include <string>

namespace platform {

// A folder only the user may enter: made 0700 when missing; an existing one
// is checked through its own descriptor, so that nothing can be swapped in
// between the check and the change: a symbolic link or a folder of someone
// else is refused, one of ours that others may enter is made 0700 again.
class PrivateFolder {
public:
    // False, with `why` set, when `path` cannot be such a folder.
    static bool make(const std::filesystem::path& path, std::string* why = nullptr);
};

}  // namespace platform
