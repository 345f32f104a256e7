/*
 * Gives the process one private run folder and hands out item folders inside it. The run folder is
 * made on first need, by beginRun() or the first item request, and its path and lock descriptor
 * live in one mutex-guarded state. The descriptor stays open, and so locked, until
 * removeRunFolder() or the end of the process. removeStaleRunFolders() relies on that lock to tell
 * folders of live processes from abandoned ones.
 */
#include "platform/extension/TemporaryItems.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/core/Paths.h"
#include "platform/core/PlatformLog.h"
#include "platform/core/PrivateFolder.h"

namespace platform {
namespace {

constexpr const char* kRunPrefix = "run-";
constexpr const char* kLockName = ".lock";

struct RunFolder {
    std::mutex mutex;
    std::optional<std::filesystem::path> path;
    int lock = -1;
};

RunFolder& runFolder() {
    static RunFolder folder;
    return folder;
}

std::optional<std::filesystem::path> makeRunFolder(Error* error) {
    auto& run = runFolder();
    std::lock_guard guard(run.mutex);
    // Later calls return the same folder, so a process has one run folder at a time.
    if (run.path) return run.path;
    auto base = TemporaryItems::baseFolder();
    if (!base) {
        if (error) *error = Error::posix(EACCES, "temporary-items");
        return std::nullopt;
    }
    std::string pattern = (*base / (std::string(kRunPrefix) + "XXXXXX")).string();
    // mkdtemp() replaces the X characters in the pattern with a unique suffix and creates the
    // folder with mode 0700.
    if (::mkdtemp(pattern.data()) == nullptr) {
        if (error) *error = Error::posix(errno, *base);
        return std::nullopt;
    }
    const std::filesystem::path folder(pattern);
    const int fd = ::open((folder / kLockName).c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Kept before close() and remove_all(), either of which may change errno.
        const int code = errno;
        if (fd >= 0) ::close(fd);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        if (error) *error = Error::posix(code, folder);
        return std::nullopt;
    }
    // The state is set only after the lock is held, so a failed attempt leaves it empty and the
    // next call tries again.
    run.lock = fd;
    run.path = folder;
    return folder;
}

}  // namespace

std::optional<std::filesystem::path> TemporaryItems::baseFolder() {
    std::vector<std::filesystem::path> candidates;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        struct stat info {};
        // The runtime folder is used only when it is a real directory, owned by the effective user
        // and closed to others: mode 0700 passes, while 0755 leaves 055 under the mask and is
        // passed over for the cache folder.
        if (::lstat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
            (info.st_mode & 077) == 0) {
            candidates.push_back(std::filesystem::path(runtime) / "vellumo");
        }
    }
    candidates.push_back(Paths::cacheHome() / "vellumo-tmp");
    for (const auto& candidate : candidates) {
        std::error_code ignored;
        std::filesystem::create_directories(candidate.parent_path(), ignored);
        // Both levels must be accepted by PrivateFolder::make; if either is not, the next
        // candidate is tried.
        if (PrivateFolder::make(candidate) && PrivateFolder::make(candidate / "temporary-items")) {
            return candidate / "temporary-items";
        }
    }
    return std::nullopt;
}

bool TemporaryItems::beginRun(Error* error) { return makeRunFolder(error).has_value(); }

std::optional<std::filesystem::path> TemporaryItems::newItemReplacementDirectory(Error* error) {
    auto run = makeRunFolder(error);
    if (!run) return std::nullopt;
    std::string pattern = (*run / "item-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        if (error) *error = Error::posix(errno, *run);
        return std::nullopt;
    }
    return std::filesystem::path(pattern);
}

bool TemporaryItems::removeItemReplacementDirectory(const std::filesystem::path& folder) {
    std::optional<std::filesystem::path> run;
    {
        // The path is copied out so that the mutex is not held during the deletion.
        auto& state = runFolder();
        std::lock_guard guard(state.mutex);
        run = state.path;
    }
    // Guards the recursive delete: only a direct child of this process's run folder whose name
    // starts with "item-" is accepted. A path with a trailing slash is refused too, since its
    // filename is empty.
    if (!run || folder.parent_path() != *run || folder.filename().string().rfind("item-", 0) != 0) {
        platformLog(kPlatformLogWarning, "TemporaryItems: not ours, kept: " + folder.string());
        return false;
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    // A folder that is already gone counts as success, because remove_all() reports no error for a
    // missing path.
    return !error;
}

int TemporaryItems::removeStaleRunFolders() {
    auto base = baseFolder();
    if (!base) return 0;
    std::optional<std::filesystem::path> own;
    {
        auto& state = runFolder();
        std::lock_guard guard(state.mutex);
        own = state.path;
    }
    int removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(*base, error), end; !error && it != end; it.increment(error)) {
        const auto path = it->path();
        // Skips other names and this process's own run folder, which is still in use.
        if (path.filename().string().rfind(kRunPrefix, 0) != 0 || (own && path == *own)) continue;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
        // Opened without O_CREAT, so a folder lacking its lock file stays that way and is judged
        // by its age below.
        const int fd = ::open((path / kLockName).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        bool stale = false;
        if (fd >= 0) {
            // A live process holds its lock; a killed one's lock is gone with it.
            stale = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            ::close(fd);
        } else {
            // Made but never locked: only when it has been there a while.
            stale = ::time(nullptr) - info.st_mtime > 600;
        }
        if (!stale) continue;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        // Only folders removed without an error are counted.
        if (!ignored) ++removed;
    }
    return removed;
}

void TemporaryItems::removeRunFolder() {
    auto& state = runFolder();
    std::lock_guard guard(state.mutex);
    if (!state.path) return;
    std::error_code ignored;
    // The folder is deleted while the lock is still held, so another process does not take it for
    // stale halfway through.
    std::filesystem::remove_all(*state.path, ignored);
    if (state.lock >= 0) ::close(state.lock);
    state.lock = -1;
    // With the path cleared, the next item request makes a new run folder.
    state.path.reset();
}

}  // namespace platform
