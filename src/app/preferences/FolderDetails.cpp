/*
 * Writes the folder list as one JSON object and reads it back, leaving each entry to Folder.
 * Decoding is all or nothing: one bad entry rejects the whole text, so a caller never gets a
 * shortened list.
 */
#include "app/preferences/FolderDetails.h"

#include <nlohmann/json.hpp>

namespace vellumo {

std::string FolderDetails::encode() const {
    nlohmann::json object = nlohmann::json::object();
    if (folders) {
        nlohmann::json list = nlohmann::json::array();
        for (const Folder& folder : *folders) list.push_back(folder.toJSON());
        object["folders"] = std::move(list);
    }
    return object.dump();
}

std::optional<FolderDetails> FolderDetails::decode(std::string_view text) {
    // Parsing without exceptions: stored text is outside input.
    const nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    FolderDetails details;
    auto it = value.find("folders");
    if (it == value.end() || it->is_null()) {
        // The constructor starts with an empty list, so absence has to be set explicitly: {}
        // decodes to no list, {"folders": []} to an empty one.
        details.folders = std::nullopt;
        return details;
    }
    if (!it->is_array()) return std::nullopt;
    std::vector<Folder> folders;
    for (const auto& entry : *it) {
        std::optional<Folder> folder = Folder::fromJSON(entry);
        if (!folder) return std::nullopt;
        folders.push_back(std::move(*folder));
    }
    details.folders = std::move(folders);
    return details;
}

}  // namespace vellumo
