#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/preferences/Folder.h"

namespace vellumo {

// The stored record of the observed folders: {"folders": [ … ]}.
class FolderDetails {
public:
    FolderDetails() : folders(std::vector<Folder>()) {}

    // None when the member is missing or null.
    std::optional<std::vector<Folder>> folders;

    // Compact JSON; "folders" only when present.
    std::string encode() const;
    // None for a text that is no such record (not JSON, another shape, a
    // folder that does not decode). Never throws.
    static std::optional<FolderDetails> decode(std::string_view text);
};

}  // namespace vellumo
