#pragma once

#include <QByteArray>

#include <cstddef>
#include <filesystem>
#include <optional>

namespace vellumo {

// Reads files for support requests with a size cap, so a huge or endless
// file (a device, a FIFO, a log gone wild) cannot fill the memory.
class CappedFileReader {
public:
    // Eight MiB: more than a day of log lines, and small enough to post.
    static constexpr std::size_t kDefaultCap = 8u * 1024u * 1024u;

    enum class Overflow {
        fail,      // a larger file reads as none
        keepTail,  // a larger file gives its last `cap` bytes (the newest log lines)
    };

    // The whole content of a regular file (symbolic links followed), or none
    // when it is missing, unreadable or not a regular file.
    static std::optional<QByteArray> read(const std::filesystem::path& path, std::size_t cap = kDefaultCap,
                                          Overflow overflow = Overflow::fail);
};

}  // namespace vellumo
