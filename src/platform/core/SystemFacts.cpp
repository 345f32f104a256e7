/*
 * Answers questions about the machine and the system from uname, the thread library and a few
 * small Linux files. The file-based answers try their paths in order and return none when no path
 * gives a usable text. Version text is parsed apart from the file reading, so it can be given
 * directly as a string.
 */
#include "platform/core/SystemFacts.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

namespace platform {

std::string SystemFacts::machine() {
    utsname names{};
    if (uname(&names) != 0) return {};
    return names.machine;
}

bool SystemFacts::isArm64Machine(std::string_view machine) {
    return machine == "aarch64" || machine == "arm64" || machine == "aarch64_be";
}

bool SystemFacts::isAppleSilicon() {
    return isArm64Machine(machine());
}

unsigned SystemFacts::processorCount() {
    unsigned count = std::thread::hardware_concurrency();
    // The library may report 0 when it cannot tell; callers get at least 1.
    return count == 0 ? 1 : count;
}

namespace {

std::optional<std::string> readSmallFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    text.resize(4096);  // firmware strings and os-release are short
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer makes read() fail at its end, yet gcount() still holds the
    // bytes received. Longer files are cut at 4096.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

std::string trimmed(std::string text) {
    // The device tree ends its strings with a zero byte.
    if (auto zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && isSpace(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && isSpace(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

}  // namespace

std::optional<std::string> SystemFacts::hardwareModel() {
    for (const char* path : {"/sys/class/dmi/id/product_name", "/sys/firmware/devicetree/base/model",
                             "/proc/device-tree/model"}) {
        if (auto text = readSmallFile(path)) {
            std::string model = trimmed(*text);
            // A blank entry does not end the search; the next path is tried.
            if (!model.empty()) return model;
        }
    }
    return std::nullopt;
}

std::optional<std::string> SystemFacts::systemVersion() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        // The first file that opens decides, even if it holds no usable version.
        if (auto text = readSmallFile(path)) return systemVersionFromOsRelease(*text);
    }
    return std::nullopt;
}

std::optional<std::string> SystemFacts::systemVersionFromOsRelease(std::string_view text) {
    std::istringstream lines{std::string(text)};
    std::string line;
    std::optional<std::string> value;
    while (std::getline(lines, line)) {
        if (line.rfind("VERSION_ID=", 0) != 0) continue;
        // Skips the 11 characters of "VERSION_ID=". A later such line replaces an earlier one.
        value = trimmed(line.substr(11));
    }
    if (!value) return std::nullopt;
    std::string id = *value;
    // Needs two characters, so that a lone quote is not taken for a pair.
    if (id.size() >= 2 && (id.front() == '"' || id.front() == '\'') && id.back() == id.front()) {
        id = id.substr(1, id.size() - 2);
    }
    // Up to three numbers joined by dots; anything else is no version.
    std::vector<std::string> parts;
    std::string part;
    // The added dot closes the last number: "22.04." yields "22" and "04". Empty parts, as in
    // "1..2" or an empty value, are refused.
    for (char c : id + ".") {
        if (c == '.') {
            if (part.empty()) return std::nullopt;
            parts.push_back(part);
            part.clear();
        } else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            part += c;
        } else {
            return std::nullopt;
        }
    }
    if (parts.empty() || parts.size() > 3) return std::nullopt;
    while (parts.size() < 3) parts.emplace_back("0");
    for (auto& number : parts) {
        // Strips leading zeros but keeps the last digit: "04" becomes "4" and "00" becomes "0", so
        // "22.04" ends as "22.4.0".
        number.erase(0, std::min(number.find_first_not_of('0'), number.size() - 1));
    }
    return parts[0] + "." + parts[1] + "." + parts[2];
}

}  // namespace platform
