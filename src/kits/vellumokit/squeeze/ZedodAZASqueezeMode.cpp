/*
 * Keeps one process-wide list of squeeze modes behind a mutex and converts such lists to and from
 * JSON. The list starts as the built-in modes, and readers get copies, so a mode already handed
 * out is unaffected when the list is replaced. The JSON functions work only on their arguments:
 * decoded modes take effect once a caller passes them to setSqueezeModes.
 */
#include "kits/vellumokit/squeeze/ZedodAZASqueezeMode.h"

#include <mutex>
#include <nlohmann/json.hpp>

namespace vellumokit {
namespace {

std::mutex& listMutex() {
    static std::mutex mutex;
    return mutex;
}

// Callers hold listMutex for as long as they use the reference, which points at the shared vector
// itself. The defaults are built on the first call.
std::vector<ZedodAZASqueezeMode>& listStorage() {
    static std::vector<ZedodAZASqueezeMode> modes = generateDefaultSqueezeModes();
    return modes;
}

}  // namespace

// Both ends are included: dpi 2400 passes and 2401 does not. A default-constructed mode has zeros
// and is invalid.
bool ZedodAZASqueezeMode::isValid() const {
    return dpi >= kMinDpi && dpi <= kMaxDpi && quality >= kMinQuality && quality <= kMaxQuality;
}

std::vector<ZedodAZASqueezeMode> generateDefaultSqueezeModes() {
    return {
        {"web", "Web (72 dpi)", 72, 50},
        {"ebook", "E-Book (150 dpi)", 150, 60},
        {"print", "Print (200 dpi)", 200, 70},
        {"archive", "Archive (300 dpi)", 300, 80},
    };
}

std::vector<ZedodAZASqueezeMode> squeezeModes() {
    std::lock_guard lock(listMutex());
    return listStorage();
}

// Replaces the whole list unchecked, so ranges and duplicate identifiers are up to the caller.
void setSqueezeModes(std::vector<ZedodAZASqueezeMode> modes) {
    std::lock_guard lock(listMutex());
    listStorage() = std::move(modes);
}

std::optional<ZedodAZASqueezeMode> getSqueezeMode(std::string_view id) {
    std::lock_guard lock(listMutex());
    // The first match wins if an identifier occurs twice.
    for (const auto& mode : listStorage()) {
        if (mode.id == id) return mode;
    }
    return std::nullopt;
}

std::string encodeSqueezeModes(const std::vector<ZedodAZASqueezeMode>& modes) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& mode : modes) {
        list.push_back({{"id", mode.id}, {"title", mode.title}, {"dpi", mode.dpi}, {"quality", mode.quality}});
    }
    return list.dump();
}

std::optional<SqueezeModeDecoding> decodeSqueezeModes(std::string_view text, std::string* error) {
    // With exceptions turned off, a syntax error gives a discarded value instead of a throw.
    nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
    if (list.is_discarded() || !list.is_array()) {
        if (error) *error = list.is_discarded() ? "the data is not valid JSON" : "the JSON value is not a list";
        return std::nullopt;
    }
    SqueezeModeDecoding result;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& item = list[i];
        // Each contains test must precede its lookup, because operator[] on a const object needs
        // the key to exist. A dpi written as 150.0 or "150" is not an integer and drops the entry.
        const bool shaped = item.is_object() && item.contains("id") && item["id"].is_string() &&
                            item.contains("title") && item["title"].is_string() && item.contains("dpi") &&
                            item["dpi"].is_number_integer() && item.contains("quality") &&
                            item["quality"].is_number_integer();
        if (!shaped) {
            result.dropped.push_back("entry " + std::to_string(i) + " is not a squeeze mode");
            continue;
        }
        ZedodAZASqueezeMode mode{item["id"].get<std::string>(), item["title"].get<std::string>(),
                                 item["dpi"].get<int>(), item["quality"].get<int>()};
        if (!mode.isValid()) {
            result.dropped.push_back("entry " + std::to_string(i) + " (\"" + mode.id + "\") has dpi " +
                                     std::to_string(mode.dpi) + " and quality " + std::to_string(mode.quality) +
                                     " out of range");
            continue;
        }
        result.modes.push_back(std::move(mode));
    }
    return result;
}

}  // namespace vellumokit
