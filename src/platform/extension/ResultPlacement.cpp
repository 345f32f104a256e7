/*
 * Copies a result into a temporary file in the destination folder and renames it to its final name
 * once it is synced, measured and validated. place() drives the other functions: it decides
 * between replacing the input and taking a new name, clears leftovers of earlier runs, then
 * copies, checks and renames. Failures before the rename remove the temporary file and leave the
 * destination as it was. The lock on the temporary file is what tells a running copy from a
 * leftover.
 */
#include "platform/extension/ResultPlacement.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace platform {
namespace {

// Reads errno, so it must be called before any other call that could change it.
std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

bool copyAll(int from, int to, std::string* error) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            *error = errnoText("reading the result");
            return false;
        }
        if (got == 0) return true;
        // write() may take only part of the buffer: if 1000 bytes were read and 600 written, the
        // next round writes the remaining 400 from offset 600.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                *error = errnoText("writing the result");
                return false;
            }
            done += put;
        }
    }
}

// Renames without replacing anything that is there; false with EEXIST when
// the name was taken meanwhile.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Callers read errno after a false return: EEXIST means try another name, anything else is
    // final.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Only these two codes lead to the link fallback, as they say that the kernel or file system
    // lacks the flag; others, EEXIST included, go back to the caller.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without RENAME_NOREPLACE: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

// The process's umask, read without changing it: umask() can only be read by
// setting it, and a file another thread creates meanwhile would get the
// temporary mask.
mode_t processUmask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return static_cast<mode_t>(mask & 0777);
    }
    return 022;  // kernels before 4.7 do not show it; the usual mask
}

void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool ResultPlacement::looksLikePDF(const std::filesystem::path& file) {
    // O_NONBLOCK keeps the open from hanging when the path is a pipe without a writer.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char head[1024];
    const ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    return got > 0 && std::string_view(head, static_cast<size_t>(got)).find("%PDF-") != std::string_view::npos;
}

std::filesystem::path ResultPlacement::freeName(const std::filesystem::path& folder, const std::string& name) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link also counts as a taken name.
    if (!std::filesystem::exists(std::filesystem::symlink_status(folder / name, error))) return folder / name;
    const std::filesystem::path plain(name);
    const std::string stem = plain.stem().string();
    const std::string extension = plain.extension().string();
    // Counting starts at 2, the unnumbered file being the first: with "a.pdf" and "a (2).pdf"
    // present, the result is "a (3).pdf". The name is only free at the moment of the check, so
    // place() still renames without replacing.
    for (int n = 2;; ++n) {
        auto candidate = folder / (stem + " (" + std::to_string(n) + ")" + extension);
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) return candidate;
    }
}

int ResultPlacement::removeStaleTemporaryFiles(const std::filesystem::path& folder) {
    int removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto path = it->path();
        if (path.filename().string().rfind(kTemporaryPrefix, 0) != 0) continue;
        struct stat info {};
        // Only regular files of the effective user are considered; lstat keeps a link with the
        // prefix from being judged by its target.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        // A run that is still writing holds the lock.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0) ++removed;
        ::close(fd);
    }
    return removed;
}

ResultPlacement::Outcome ResultPlacement::place(const std::filesystem::path& input, const std::filesystem::path& result,
                                                const Validator& validator) {
    Outcome outcome;
    std::error_code fsError;
    const auto absoluteInput = std::filesystem::absolute(input, fsError);
    std::string name = result.filename().string();
    const bool sameName = name == absoluteInput.filename().string();
    // The input is replaced only if it has the result's name and PDF content. An input "scan.png"
    // that is an image, with a result also named "scan.png", leads to "scan.png.pdf" beside it.
    const bool replace = sameName && looksLikePDF(absoluteInput);
    // A non-PDF input keeps its place: its PDF goes beside it.
    if (sameName && !replace) name += ".pdf";
    // The file in the input's place is the one a link points to.
    const auto replaced = replace ? std::filesystem::canonical(absoluteInput, fsError) : std::filesystem::path();
    if (replace && fsError) {
        outcome.error = "the input is gone: " + fsError.message();
        return outcome;
    }
    // The temporary file must share a folder with the final name, because rename() cannot cross
    // file systems. For a linked input that is the folder of the link's target.
    const auto folder = replace ? replaced.parent_path() : absoluteInput.parent_path();
    removeStaleTemporaryFiles(folder);

    const int source = ::open(result.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        outcome.error = errnoText("opening the result");
        return outcome;
    }
    struct stat sourceInfo {};
    ::fstat(source, &sourceInfo);

    std::string pattern = (folder / (std::string(kTemporaryPrefix) + "XXXXXX")).string();
    const int target = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (target < 0) {
        // The message is built before close(), which may change errno.
        outcome.error = errnoText("writing into " + folder.string());
        ::close(source);
        return outcome;
    }
    const std::filesystem::path temporary(pattern);
    ::flock(target, LOCK_EX);
    // Common exit for failures once the temporary file exists. Arguments built with errnoText()
    // are evaluated before the call, so the cleanup here cannot disturb their errno.
    auto fail = [&](std::string why) {
        ::unlink(temporary.c_str());
        ::close(target);
        ::close(source);
        outcome.error = std::move(why);
        return outcome;
    };

    std::string error;
    if (!copyAll(source, target, &error)) return fail(error);
    // The data must be on disk before the rename; otherwise a crash could leave the final name
    // pointing to incomplete content.
    if (::fsync(target) != 0) return fail(errnoText("syncing the result"));
    struct stat written {};
    ::fstat(target, &written);
    if (written.st_size != sourceInfo.st_size) return fail("the result was not written completely");
    // A replacement keeps the input's permissions; a new file gets the usual ones.
    mode_t mode = 0666;
    if (replace) {
        struct stat inputInfo {};
        if (::stat(replaced.c_str(), &inputInfo) == 0) mode = inputInfo.st_mode & 07777;
    } else {
        // With a umask of 022, 0666 becomes 0644. It has to be applied by hand because mkostemp()
        // creates the file as 0600 and fchmod() ignores the umask.
        mode &= ~processUmask();
    }
    ::fchmod(target, mode);
    // Validation looks at the temporary copy rather than the source, so it covers the bytes that
    // will get the final name, and a refusal comes before anything is replaced.
    if (validator && !validator(temporary, &error)) return fail("the result is not valid: " + error);

    if (replace) {
        if (::rename(temporary.c_str(), replaced.c_str()) != 0) return fail(errnoText("replacing the input"));
        outcome.destination = replaced;
        outcome.replacedInput = true;
    } else {
        bool renamed = false;
        // Another process can take the name between freeName() and the rename. EEXIST then picks a
        // new name, up to 20 times; other errors end the attempt at once.
        for (int attempt = 0; attempt < 20 && !renamed; ++attempt) {
            outcome.destination = freeName(folder, name);
            renamed = renameNoReplace(temporary, outcome.destination);
            if (!renamed && errno != EEXIST) return fail(errnoText("naming the result"));
        }
        if (!renamed) return fail("no free name for the result");
    }
    // Syncing the folder makes the new directory entry itself durable; this is best effort and
    // does not affect the outcome.
    syncFolder(folder);
    ::close(target);
    ::close(source);
    outcome.placed = true;
    return outcome;
}

}  // namespace platform
