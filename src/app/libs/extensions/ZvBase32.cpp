/*
 * Writes bytes as base-32 text, most significant bits first, by shifting them through a small
 * buffer that gives off a character for each five bits. zvUUID() feeds it the 16 bytes of a new
 * UUID.
 */
#include "app/libs/extensions/ZvBase32.h"

#include <cstdint>

namespace vellumo {

QByteArray zvData(const QUuid& uuid) {
    return uuid.toRfc4122();
}

std::string base32Encoded(std::string_view bytes) {
    std::string text;
    // Rounds up: 16 bytes are 128 bits, so (128 + 4) / 5 = 26 characters.
    text.reserve((bytes.size() * 8 + 4) / 5);
    std::uint32_t buffer = 0;
    int pending = 0;
    for (char c : bytes) {
        buffer = (buffer << 8) | static_cast<unsigned char>(c);
        pending += 8;
        while (pending >= 5) {
            text.push_back(kZvBase32Alphabet[(buffer >> (pending - 5)) & 0x1f]);
            pending -= 5;
        }
        buffer &= (1u << pending) - 1;  // keep only the bits still pending
    }
    if (pending > 0) {
        // The byte 0xff first gives 31, "z", and leaves the bits 111; shifted left by two they
        // give 28, "w", so the text is "zw".
        text.push_back(kZvBase32Alphabet[(buffer << (5 - pending)) & 0x1f]);
    }
    return text;
}

std::string base32Encoded(const QByteArray& bytes) {
    return base32Encoded(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

std::string zvUUID() {
    return base32Encoded(zvData(QUuid::createUuid()));
}

}  // namespace vellumo
