/*
 * Tests the feed logic without network or updater: comparing build strings, choosing the item to
 * offer and parsing the JSON. Parsing is all or nothing: one bad item refuses the whole feed, and
 * the reason comes back through the error string.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/update/UpdateFeed.h"

using platform::UpdateFeed;

TEST(UpdateFeedTest, BuildsCompareNumberByNumber) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Parts compare as numbers, so 1.10 is above 1.9, and absent parts count as zero, so 2 equals
    // 2.0. The 30-digit build is too large for a 64-bit integer and must still compare correctly.
    for (const Case& c : {Case{"1.10", "1.9", 1}, Case{"2", "2.0", 0}, Case{"2.0.1", "2", 1}, Case{"9", "10", -1},
                          Case{"0010", "10", 0}, Case{"123456789012345678901234567890", "99", 1},
                          Case{"1.2.3", "1.2.3", 0}}) {
        EXPECT_EQ(UpdateFeed::compareBuilds(c.a, c.b), c.order) << c.a << " vs " << c.b;
        // Swapping the sides must flip the sign. The results are exactly -1, 0 or 1.
        EXPECT_EQ(UpdateFeed::compareBuilds(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

TEST(UpdateFeedTest, TheUpdateIsTheHighestBuildAboveOurs) {
    std::string error;
    // The highest build stands in the middle, so taking the first or last item would fail. So
    // would comparing as text, where "12" sorts after "110". The third item shows that title,
    // notes and page may be absent.
    const auto items = UpdateFeed::parse(R"({"items": [
        {"version": "1.2", "build": "12", "title": "Twelve"},
        {"version": "1.10", "build": "110", "notes": "Hundred and ten", "page": "https://h.example/d"},
        {"version": "1.0", "build": "10"}]})", &error);
    ASSERT_TRUE(items) << error;
    ASSERT_EQ(items->size(), 3u);
    EXPECT_EQ((*items)[1].notes, "Hundred and ten");
    EXPECT_EQ((*items)[1].page, "https://h.example/d");

    const auto newest = UpdateFeed::newestAbove(*items, "10");
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->version, "1.10");
    // Strictly above: a build is no update to itself.
    EXPECT_FALSE(UpdateFeed::newestAbove(*items, "110"));
    EXPECT_FALSE(UpdateFeed::newestAbove(*items, "200"));
    EXPECT_FALSE(UpdateFeed::newestAbove({}, "1"));
}

TEST(UpdateFeedTest, AFeedOfAnotherShapeIsRefusedWithItsReason) {
    struct Case {
        const char* json;
        const char* reason;
    };
    // The cases go ever deeper: no JSON, the wrong outer shape, an item that is no object, then
    // its fields. A build given as the number 2 is refused like an absent one, because it must be
    // a string, and "1..2" fails on its empty middle part.
    for (const Case& c : {
             Case{"<html>no</html>", "no JSON"},
             Case{"", "no JSON"},
             Case{"[]", "no list of items"},
             Case{R"({"items": {}})", "no list of items"},
             Case{R"({"items": [3]})", "no object"},
             Case{R"({"items": [{"version": "1"}]})", "lacks its version or build"},
             Case{R"({"items": [{"version": "1", "build": 2}]})", "lacks its version or build"},
             Case{R"({"items": [{"version": "1", "build": "2a"}]})", "no dot-separated numbers"},
             Case{R"({"items": [{"version": "1", "build": "1..2"}]})", "no dot-separated numbers"},
             Case{R"({"items": [{"version": "1", "build": "2", "notes": ["x"]}]})", "\"notes\" is no text"},
         }) {
        std::string error;
        EXPECT_FALSE(UpdateFeed::parse(c.json, &error)) << c.json;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.json << ": " << error;
    }
}
