#pragma once

#include <QString>
#include <cstdint>

namespace platform {

// Sizes for people, in decimal units as file browsers show them: "Zero KB",
// "1 byte", "512 bytes", "12 KB", "1.2 MB", "3.45 GB"; kilobytes without
// decimals, megabytes with one, larger units with two, trailing zeros dropped,
// numbers in the user's notation.
class ByteCountFormatter {
public:
    enum class CountStyle { file };
    static QString stringFromByteCount(std::int64_t count, CountStyle style = CountStyle::file);
};

}  // namespace platform
