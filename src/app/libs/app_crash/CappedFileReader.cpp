#include "app/libs/app_crash/CappedFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vellumo {

std::optional<QByteArray> CappedFileReader::read(const std::filesystem::path& path, std::size_t cap,
                                                 Overflow overflow) {
    // O_NONBLOCK: a FIFO planted under the name must not hang the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    off_t start = 0;
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size > cap) {
        if (overflow == Overflow::fail) {
            ::close(fd);
            return std::nullopt;
        }
        start = static_cast<off_t>(size - cap);
    }
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(std::min(size, cap)));
    qsizetype filled = 0;
    // The file may grow or shrink while it is read: whatever is there, up to the cap.
    while (filled < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + filled, static_cast<std::size_t>(bytes.size() - filled),
                                    start + filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        filled += got;
    }
    ::close(fd);
    bytes.resize(filled);
    return bytes;
}

}  // namespace vellumo
