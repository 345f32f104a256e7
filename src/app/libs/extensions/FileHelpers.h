#pragma once

#include <QUrl>
#include <filesystem>
#include <optional>

namespace vellumo {

// A file URL naming something that exists, is not a folder and that this
// process may read.
bool isReadableFile(const QUrl& url);

// Removes the file at a file URL; never a folder. True when it was removed;
// only a failed removal logs a warning.
bool zvRemoveFile(const QUrl& url);

// The application's temporary folder, made on first use: a folder named after
// the bundle identifier in the user's private temporary place (see
// keshkit::FileManager::privateTemporaryFolder), never a predictable name in
// the shared /tmp. None when no private folder can be had; callers then
// fail as they would on a failed write.
std::optional<std::filesystem::path> appTemporaryFolder();

}  // namespace vellumo
