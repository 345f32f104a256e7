/*
 * Makes or vets a folder in a fixed order: create it, open it without following a link, then judge
 * type, owner and mode through that descriptor. The first step to fail supplies the reason in
 * `why` and the false result.
 */
#include "platform/core/PrivateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

bool PrivateFolder::make(const std::filesystem::path& path, std::string* why) {
    auto fail = [&](std::string text) {
        if (why != nullptr) *why = std::move(text);
        return false;
    };
    // An existing entry of any kind is let through here; the checks below decide on it.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail("cannot make " + path.string() + ": " + std::strerror(errno));
    }
    // O_NOFOLLOW: a link planted in place of our folder is refused, not followed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return fail("refusing " + path.string() + ": not a folder of its own (" + std::strerror(errno) + ")");
    }
    struct stat info {};
    std::string problem;
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) {
        problem = "refusing " + path.string() + ": not a folder";
    } else if (info.st_uid != ::geteuid()) {
        problem = "refusing " + path.string() + ": it belongs to someone else";
    } else if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        // Mode 0755 gets here only if fchmod fails, since 0755 & 077 is 055; 0700 gives 0 and
        // needs no change.
        problem = "refusing " + path.string() + ": cannot make it private";
    }
    ::close(fd);
    return problem.empty() ? true : fail(problem);
}

}  // namespace platform
