#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Random identifiers of a fixed length over an alphabet, from the system's
// random source: page identifiers, installation identifiers.
class RandomIdentifier {
public:
    static constexpr std::string_view kHexDigits = "0123456789abcdef";
    static constexpr std::string_view kDigitsAndLetters = "0123456789abcdefghijklmnopqrstuvwxyz";

    // `length` characters of `alphabet` (2 to 256 characters), each as likely as the others.
    static std::string make(std::size_t length, std::string_view alphabet = kHexDigits);
};

}  // namespace platform
