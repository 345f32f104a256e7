/*
 * Answers questions about file URLs, replaces files and folders, and provides folders private to
 * the user. The URL methods first pass through localPath, so a URL without a local path ends in a
 * plain false. Copying builds a complete temporary item beside the target and renames it into
 * place, which keeps half-written content out of the target's name. The temporary folders are
 * tried base by base, and makePrivateFolder must accept both levels before a path is handed out.
 * Failures are reported through return values, with a warning in the log where an operation itself
 * failed.
 */
#include "kits/keshkit/FileManager.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QUuid>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "kits/keshkit/ContentTypes.h"
#include "kits/keshkit/KeshLog.h"
#include "platform/core/BundleInfo.h"
#include "platform/core/Paths.h"
#include "platform/core/PrivateFolder.h"

namespace keshkit {
namespace fs = std::filesystem;
namespace {

std::optional<fs::path> localPath(const QUrl& url) {
    if (!url.isLocalFile()) return std::nullopt;
    const QString file = url.toLocalFile();
    if (file.isEmpty()) return std::nullopt;
    return fs::path(file.toStdString());
}

void warn(const std::string& message) { KeshLog::sharedObject().warning(message); }

// Makes the bundle identifier usable as one folder name: "a/b" becomes "a_b". Empty, "." and ".."
// are replaced because privateTemporaryFolder refuses them.
std::string processFolderName() {
    std::string name = platform::mainBundleInfo().identifier;
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    if (name.empty() || name == "." || name == "..") name = "Vellumo";
    return name;
}

// A base folder qualifies when it is a real folder (no link), ours, and
// closed to others.
bool isPrivateBase(const fs::path& path) {
    struct stat info {};
    // lstat looks at the link itself, so a link to a private folder does not qualify.
    if (::lstat(path.c_str(), &info) != 0) return false;
    // The mask 077 covers the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and
    // fails.
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// A name beside the target, unique and hidden, on the same file system so
// that the final rename is atomic.
fs::path besideTarget(const fs::path& target) {
    const std::string tag = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    return target.parent_path() / ("." + target.filename().string() + "." + tag + ".tmp");
}

bool copyFileSynced(const fs::path& from, const fs::path& to, std::string& failure) {
    std::error_code error;
    if (!fs::copy_file(from, to, fs::copy_options::none, error)) {
        failure = error.message();
        return false;
    }
    // Flush the data before the caller renames the copy into place; otherwise a crash could leave
    // the new name pointing at content that never reached the disk.
    const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return true;
}

}  // namespace

bool FileManager::zrIsFile(const QUrl& url) {
    const auto path = localPath(url);
    std::error_code error;
    // Whatever exists and is not a folder counts as a file. A dangling link does not exist here,
    // because exists follows it.
    return path && fs::exists(*path, error) && !fs::is_directory(*path, error);
}

bool FileManager::zrIsDir(const QUrl& url) {
    const auto path = localPath(url);
    std::error_code error;
    return path && fs::is_directory(*path, error);
}

bool FileManager::zrIsFile(const QUrl& url, const QStringList& utiTypes) {
    if (!zrIsFile(url)) return false;
    // The dereference relies on the check above, which succeeds only when localPath gives a path.
    return ContentTypes::fileConforms(*localPath(url), utiTypes);
}

bool FileManager::zrRemoveFile(const QUrl& url) {
    const auto path = localPath(url);
    if (!path) return false;
    std::error_code error;
    // The status is that of the link itself, so a link to a folder is removed as a link and the
    // folder stays untouched.
    const auto status = fs::symlink_status(*path, error);
    if (error || !fs::exists(status) || fs::is_directory(status)) return false;
    if (!fs::remove(*path, error)) {
        warn("#files zrRemoveFile failed for " + url.toString().toStdString() + ": " + error.message());
        return false;
    }
    return true;
}

bool FileManager::zrForceCopy(const QUrl& from, const QUrl& to) {
    const auto source = localPath(from);
    const auto target = localPath(to);
    if (!source || !target) return false;
    const std::string what = from.toString().toStdString() + " to " + to.toString().toStdString();
    std::error_code error;
    const auto sourceStatus = fs::status(*source, error);
    if (error || !fs::exists(sourceStatus)) {
        warn("#files zrForceCopy: nothing to copy at " + from.toString().toStdString());
        return false;
    }
    // Copying an item onto itself is already done. If the target is missing, equivalent reports an
    // error and gives false, and the copy goes on.
    if (fs::equivalent(*source, *target, error)) return true;
    // An error here is not tested, as the copy into the missing folder then fails and is reported
    // below.
    fs::create_directories(target->parent_path(), error);

    const fs::path temporary = besideTarget(*target);
    std::string failure;
    bool copied;
    if (fs::is_directory(sourceStatus)) {
        fs::copy(*source, temporary, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
        copied = !error;
        failure = error.message();
    } else {
        copied = copyFileSynced(*source, temporary, failure);
    }
    if (!copied) {
        fs::remove_all(temporary, error);
        warn("#files zrForceCopy failed for " + what + ": " + failure);
        return false;
    }

    // A dangling link at the target counts as existing too, so it is exchanged and later removed
    // as a link.
    const bool targetExists = fs::exists(fs::symlink_status(*target, error));
    int result;
    if (targetExists) {
        // Swap both in one step; what was at the target ends up at the
        // temporary name and is removed afterwards.
        result = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target->c_str(), RENAME_EXCHANGE);
    } else {
        // NOREPLACE makes the rename fail if something has appeared at the target since the test
        // above.
        result = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target->c_str(), RENAME_NOREPLACE);
    }
    if (result != 0 && errno == EINVAL) {
        // A file system without the exchange: a file still replaces its
        // target in one rename; a folder target moves aside for a moment.
        if (!targetExists || !fs::is_directory(fs::symlink_status(*target, error))) {
            // This rename uses up the temporary name, so there is nothing left to clean up.
            result = ::rename(temporary.c_str(), target->c_str());
            if (result == 0) return true;
        } else {
            // A plain rename cannot replace a folder that has content, so the old one first gets a
            // hidden name of its own.
            const fs::path aside = besideTarget(*target);
            result = ::rename(target->c_str(), aside.c_str());
            if (result == 0) {
                result = ::rename(temporary.c_str(), target->c_str());
                // If the new folder cannot take the place, the old one is moved back; it is
                // deleted only once the new one is there.
                if (result != 0) ::rename(aside.c_str(), target->c_str());
                else fs::remove_all(aside, error);
                if (result == 0) return true;
            }
        }
    }
    if (result != 0) {
        // Keep the reason before the cleanup, which can change errno.
        const std::string reason = std::strerror(errno);
        fs::remove_all(temporary, error);
        warn("#files zrForceCopy failed for " + what + ": " + reason);
        return false;
    }
    // After the exchange the temporary name holds the old content.
    if (targetExists) fs::remove_all(temporary, error);
    return true;
}

std::optional<fs::path> FileManager::zrPrivateApplicationSupportFolder() {
    const fs::path folder = platform::Paths::dataHome() / "vellumo";
    std::error_code error;
    if (!fs::exists(folder, error)) {
        fs::create_directories(folder.parent_path(), error);
        if (!makePrivateFolder(folder)) return std::nullopt;
    }
    if (!fs::is_directory(folder, error)) return std::nullopt;
    return folder;
}

std::optional<fs::path> FileManager::zrTempFolder() { return privateTemporaryFolder(processFolderName()); }

bool FileManager::makePrivateFolder(const fs::path& path) {
    std::string why;
    if (platform::PrivateFolder::make(path, &why)) return true;
    warn("#files " + why);
    return false;
}

std::optional<fs::path> FileManager::privateTemporaryFolder(const std::string& name) {
    // The name must be a single path component, so that base / name stays directly inside the
    // base.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
    std::vector<fs::path> bases;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/' && isPrivateBase(runtime)) {
        bases.emplace_back(fs::path(runtime) / "vellumo");
    }
    const fs::path cache = platform::Paths::cacheHome();
    std::error_code error;
    fs::create_directories(cache, error);
    // The cache folder comes last, as the fallback when the runtime folder is unset, relative, not
    // private or fails below.
    bases.push_back(cache / "vellumo-tmp");

    for (const fs::path& base : bases) {
        // The base is made and checked before the folder inside it. With a private runtime folder
        // /run/user/1000 and the name "x", the result is /run/user/1000/vellumo/x.
        if (makePrivateFolder(base) && makePrivateFolder(base / name)) return base / name;
    }
    warn("#files no private temporary folder");
    return std::nullopt;
}

}  // namespace keshkit
