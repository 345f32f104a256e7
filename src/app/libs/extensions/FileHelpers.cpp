/*
 * Tests and removes files named by URLs, and supplies the application's temporary folder. Both URL
 * functions turn away non-file URLs and empty paths first, then query the disk through error
 * codes, so file system errors don't throw.
 */
#include "app/libs/extensions/FileHelpers.h"

#include <unistd.h>

#include <system_error>

#include "app/libs/logging_common/Log.h"
#include "kits/keshkit/FileManager.h"
#include "platform/core/BundleInfo.h"

namespace vellumo {
namespace fs = std::filesystem;

bool isReadableFile(const QUrl& url) {
    if (!url.isLocalFile() || url.toLocalFile().isEmpty()) return false;
    const fs::path path = url.toLocalFile().toStdString();
    std::error_code error;
    // Both tests follow links, so a dangling link counts as missing.
    if (!fs::exists(path, error) || fs::is_directory(path, error)) return false;
    // The answer can be outdated by the time the file is opened, so callers still have to handle a
    // failed open.
    return ::access(path.c_str(), R_OK) == 0;
}

bool zvRemoveFile(const QUrl& url) {
    if (!url.isLocalFile() || url.toLocalFile().isEmpty()) return false;
    const fs::path path = url.toLocalFile().toStdString();
    std::error_code error;
    // Like the existence test, this follows a link: a link to a folder is
    // left alone, a link to a file is removed itself.
    if (!fs::exists(path, error) || fs::is_directory(path, error)) return false;
    if (!fs::remove(path, error)) {
        // remove returns false without an error code when the file vanished after the test above,
        // hence the second text.
        log().warning("#files zvRemoveFile failed for " + url.toString(QUrl::FullyEncoded).toStdString() + ": " +
                      (error ? error.message() : std::string("not removed")));
        return false;
    }
    return true;
}

std::optional<fs::path> appTemporaryFolder() {
    std::string name = platform::mainBundleInfo().identifier;
    // The name must be one ordinary path component: with a slash, "." or ".." the path would not
    // be a folder of its own.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") name = "Vellumo";
    return keshkit::FileManager::privateTemporaryFolder(name);
}

}  // namespace vellumo
