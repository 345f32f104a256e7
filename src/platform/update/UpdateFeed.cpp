/*
 * Reads the JSON feed into items and picks the newest one. parse() checks each build with
 * isBuild() before keeping it, which lets compareBuilds() work on the digits as text.
 * newestAbove() applies the same check to our own build and then scans the items once. No state is
 * kept between calls.
 */
#include "platform/update/UpdateFeed.h"

#include <nlohmann/json.hpp>

namespace platform {
namespace {

std::vector<std::string_view> parts(std::string_view build) {
    // Empty parts are kept, so isBuild() can reject them: "1..2" gives "1", "" and "2", and an
    // empty text gives one empty part. The views point into the caller's text and must not outlive
    // it.
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = build.find('.', start);
        result.push_back(build.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return result;
}

// Keeps the last digit, so "000" becomes "0" and has the same length as any other zero.
std::string_view withoutLeadingZeros(std::string_view number) {
    while (number.size() > 1 && number.front() == '0') number.remove_prefix(1);
    return number;
}

// Digits only, so a longer number is a larger one.
int compareNumbers(std::string_view a, std::string_view b) {
    a = withoutLeadingZeros(a);
    b = withoutLeadingZeros(b);
    // Never converted to an integer, so nothing can overflow. "10" beats "9" by length, "007" is
    // cut to "7" and loses to "12", and equal lengths compare digit by digit.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool optionalText(const nlohmann::json& item, const char* key, std::string* out, std::string* error) {
    const auto it = item.find(key);
    // A missing key and an explicit null both leave the output as it was, here an empty string.
    if (it == item.end() || it->is_null()) return true;
    if (!it->is_string()) {
        *error = std::string("an item's \"") + key + "\" is no text";
        return false;
    }
    *out = it->get<std::string>();
    return true;
}

}  // namespace

bool UpdateFeed::isBuild(std::string_view text) {
    if (text.empty()) return false;
    for (std::string_view part : parts(text)) {
        if (part.empty()) return false;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
        }
    }
    return true;
}

int UpdateFeed::compareBuilds(std::string_view a, std::string_view b) {
    const auto left = parts(a);
    const auto right = parts(b);
    // Runs to the longer of the two: "1.2" against "1.2.1" ties twice, then compares 0 with 1 and
    // gives -1.
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const std::string_view x = i < left.size() ? left[i] : std::string_view("0");
        const std::string_view y = i < right.size() ? right[i] : std::string_view("0");
        if (const int order = compareNumbers(x, y); order != 0) return order;
    }
    return 0;
}

std::optional<std::vector<UpdateFeedItem>> UpdateFeed::parse(std::string_view json, std::string* error) {
    std::string ignored;
    if (error == nullptr) error = &ignored;
    // With exceptions switched off, bad JSON comes back as a discarded value, which is tested
    // next.
    const nlohmann::json root = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (root.is_discarded()) {
        *error = "the feed is no JSON";
        return std::nullopt;
    }
    // The order matters: indexing a const object with a key it lacks is undefined in this library,
    // so contains() must come before root["items"].
    if (!root.is_object() || !root.contains("items") || !root["items"].is_array()) {
        *error = "the feed has no list of items";
        return std::nullopt;
    }
    std::vector<UpdateFeedItem> items;
    for (const nlohmann::json& entry : root["items"]) {
        if (!entry.is_object()) {
            *error = "an item of the feed is no object";
            return std::nullopt;
        }
        UpdateFeedItem item;
        const auto version = entry.find("version");
        const auto build = entry.find("build");
        if (version == entry.end() || !version->is_string() || build == entry.end() || !build->is_string()) {
            *error = "an item of the feed lacks its version or build";
            return std::nullopt;
        }
        item.version = version->get<std::string>();
        item.build = build->get<std::string>();
        // The length comparison in compareNumbers() holds for digits only, so nothing else may get
        // into an item.
        if (!isBuild(item.build)) {
            *error = "an item's build is no dot-separated numbers";
            return std::nullopt;
        }
        // Stops at the first field of a wrong type, so the error names that one.
        if (!optionalText(entry, "title", &item.title, error) || !optionalText(entry, "notes", &item.notes, error) ||
            !optionalText(entry, "page", &item.page, error)) {
            return std::nullopt;
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::optional<UpdateFeedItem> UpdateFeed::newestAbove(const std::vector<UpdateFeedItem>& items,
                                                      std::string_view currentBuild) {
    // A build of ours that is no number counts as 0: every item is newer.
    const std::string_view ours = isBuild(currentBuild) ? currentBuild : std::string_view("0");
    // Points into the caller's list while scanning; the winner is copied on return.
    const UpdateFeedItem* best = nullptr;
    for (const UpdateFeedItem& item : items) {
        if (compareBuilds(item.build, ours) <= 0) continue;
        // Strictly greater, so among equal builds such as "2" and "2.0" the one listed first wins.
        if (best == nullptr || compareBuilds(item.build, best->build) > 0) best = &item;
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

}  // namespace platform
