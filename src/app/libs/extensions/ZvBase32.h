#pragma once

#include <QByteArray>
#include <QUuid>
#include <string>
#include <string_view>

namespace vellumo {

// Base-32 without easily confused letters (no i, l, o, s).
inline constexpr std::string_view kZvBase32Alphabet = "0123456789abcdefghjkmnpqrtuvwxyz";

// The UUID's 16 bytes in the order of its text form.
QByteArray zvData(const QUuid& uuid);
// Five bits a character, the last one filled with zero bits; no padding.
std::string base32Encoded(std::string_view bytes);
std::string base32Encoded(const QByteArray& bytes);
// A new random UUID written in 26 base-32 characters.
std::string zvUUID();

}  // namespace vellumo
