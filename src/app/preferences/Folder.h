#pragma once

#include <QString>
#include <QUrl>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace vellumo {

// One observed folder: its file URL (with "." and ".." resolved), its name
// and its path.
class Folder {
public:
    // From the folder's URL: the path without "." and "..", the last path
    // component as title; without a URL there is only an empty path.
    explicit Folder(const std::optional<QUrl>& url);

    std::optional<QUrl> url;
    std::optional<QString> title;
    std::optional<QString> path;

    bool operator==(const Folder&) const = default;

    // The JSON object: "url", "title" and "path", each only when present.
    nlohmann::json toJSON() const;
    // None when the value is no object or a member has the wrong type (a
    // "url" must be a string that forms a URL). Never throws.
    static std::optional<Folder> fromJSON(const nlohmann::json& value);

    // "Folder(url: …, title: …, path: …)" for the log.
    std::string description() const;

private:
    Folder() = default;
};

}  // namespace vellumo
