/*
 * Turns a folder URL into a record of URL, title and path, and carries that record to and from
 * JSON. The three fields are independent optionals: toJSON leaves out an absent one and fromJSON
 * leaves it absent again, so an absent title stays distinct from an empty one. fromJSON takes the
 * members as stored and does not derive one from another, as the constructor does.
 */
#include "app/preferences/Folder.h"

#include <QDir>
#include <QFileInfo>
#include <nlohmann/json.hpp>

namespace vellumo {

Folder::Folder(const std::optional<QUrl>& given) {
    if (!given) {
        path = QString();
        return;
    }
    // The name is that of the folder itself: "Inbox/" and "Inbox/." name "Inbox".
    const QString givenPath = given->isLocalFile() ? given->toLocalFile() : given->path();
    // Without the trailing slash removed here, fileName() would be empty. The root "/" keeps its
    // slash and so gets an empty title.
    const QString clean = QDir::cleanPath(givenPath);
    title = QFileInfo(clean).fileName();
    url = QUrl::fromLocalFile(clean);
    path = url->toLocalFile();
}

nlohmann::json Folder::toJSON() const {
    nlohmann::json object = nlohmann::json::object();
    if (url) object["url"] = url->toString(QUrl::FullyEncoded).toStdString();
    if (title) object["title"] = title->toStdString();
    if (path) object["path"] = path->toStdString();
    return object;
}

std::optional<Folder> Folder::fromJSON(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    Folder folder;
    if (auto it = value.find("url"); it != value.end()) {
        if (!it->is_string()) return std::nullopt;
        // Strict mode makes malformed text an invalid URL instead of having it repaired.
        const QUrl url(QString::fromStdString(it->get<std::string>()), QUrl::StrictMode);
        if (!url.isValid() || url.isEmpty()) return std::nullopt;
        folder.url = url;
    }
    if (auto it = value.find("title"); it != value.end()) {
        if (!it->is_string()) return std::nullopt;
        folder.title = QString::fromStdString(it->get<std::string>());
    }
    if (auto it = value.find("path"); it != value.end()) {
        if (!it->is_string()) return std::nullopt;
        folder.path = QString::fromStdString(it->get<std::string>());
    }
    return folder;
}

std::string Folder::description() const {
    auto text = [](const std::optional<QString>& value) {
        return value ? "\"" + value->toStdString() + "\"" : std::string("nil");
    };
    return "Folder(url: " + (url ? url->toString().toStdString() : std::string("nil")) + ", title: " + text(title) +
           ", path: " + text(path) + ")";
}

}  // namespace vellumo
