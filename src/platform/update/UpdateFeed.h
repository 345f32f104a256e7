#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One release in the feed.
struct UpdateFeedItem {
    std::string version;  // shown to users ("1.2")
    std::string build;    // dot-separated numbers ("120", "1.2.0")
    std::string title;
    std::string notes;    // plain text
    std::string page;     // the release's download page
};

// The feed is our own JSON:
//   {"items": [{"version": "1.2", "build": "120", "title": "…",
//               "notes": "…", "page": "https://<host>/download"}]}
// "version" and "build" are required texts, the build made of numbers
// joined by dots; "title", "notes" and "page" are optional texts. Anything
// else (another type, a missing list, a bad build) makes the whole feed
// unusable rather than half-read.
class UpdateFeed {
public:
    // The items, or none with `error` telling why.
    static std::optional<std::vector<UpdateFeedItem>> parse(std::string_view json, std::string* error);

    // Dot-separated numbers compared number by number (a missing part is
    // 0), so "1.10" is above "1.9" and "2" equals "2.0"; -1, 0 or 1. Numbers
    // of any length compare correctly.
    static int compareBuilds(std::string_view a, std::string_view b);
    static bool isBuild(std::string_view text);

    // The item with the highest build above `currentBuild`, or none.
    static std::optional<UpdateFeedItem> newestAbove(const std::vector<UpdateFeedItem>& items,
                                                     std::string_view currentBuild);
};

}  // namespace platform
