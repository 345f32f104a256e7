/*
 * Runs small helpers for ids, text, queries, dates and lists through tables of input and expected
 * output. The contains and sliceFrom rows go through the std::string and the QString forms alike,
 * so both must agree even though one stores UTF-8 bytes and the other UTF-16 units. Most rows are
 * edge cases: empty input, ranges beyond the text, repeated keys and missing values.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <QTimeZone>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kits/keshkit/DateHelpers.h"
#include "kits/keshkit/Kesh.h"
#include "kits/keshkit/ListHelpers.h"
#include "kits/keshkit/TextHelpers.h"

using namespace keshkit;

// A repeated id would not enlarge the set, so a final size of 5000 means that all ids of this run
// differ.
TEST(Kesh, UidShortIsShortLowerAlphanumericAndNew) {
    std::set<std::string> seen;
    for (int i = 0; i < 5000; ++i) {
        const std::string id = Kesh::uidShort();
        ASSERT_EQ(id.size(), 16u);
        for (char c : id) ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 5000u);
}

// Each row runs through the string_view, QString and C string overloads. An empty part gives
// false, unlike find on a string_view or QString::contains, which match an empty part, so the
// helpers cannot simply forward to those.
TEST(TextHelpers, Contains) {
    const std::vector<std::tuple<std::string, std::string, bool>> cases{
        {"1.2b3", "b", true},
        {"1.2", "b", false},
        {"1.2B", "b", false},  // case counts
        {"abc", "", false},    // an empty part is in no text
        {"", "", false},
        {"", "a", false},
        {"Grüße", "üß", true},
        {"abc", "abcd", false},
    };
    for (const auto& [text, part, expected] : cases) {
        EXPECT_EQ(contains(std::string_view(text), std::string_view(part)), expected) << text << " / " << part;
        EXPECT_EQ(contains(QString::fromStdString(text), QString::fromStdString(part)), expected) << text << " / " << part;
        EXPECT_EQ(contains(text.c_str(), part.c_str()), expected) << text << " / " << part;
    }
}

// The range includes from and excludes to, is clamped to the text, and counts code points. In
// "äöü✓x", 1 to 4 takes characters 1, 2 and 3, which are seven UTF-8 bytes. The emoji counts as
// one although it fills four bytes or two UTF-16 units, so 2 to 3 in "a😀b" is "b".
TEST(TextHelpers, SliceFromTo) {
    const std::string longText(300, 'x');
    const std::vector<std::tuple<std::string, std::int64_t, std::int64_t, std::string>> cases{
        {"abcdef", 0, 3, "abc"},
        {"abcdef", 2, 4, "cd"},
        {"abcdef", 0, 255, "abcdef"},  // to beyond the end
        {longText, 0, 255, std::string(255, 'x')},
        {"abcdef", -3, 2, "ab"},  // from before the start
        {"abcdef", 4, 2, ""},     // to before from
        {"abcdef", 3, 3, ""},
        {"abcdef", 10, 20, ""},
        {"", 0, 255, ""},
        {"äöü✓x", 1, 4, "öü✓"},          // characters, not bytes
        {"a😀b", 0, 2, "a😀"},           // never half a character
        {"a😀b", 2, 3, "b"},
    };
    for (const auto& [text, from, to, expected] : cases) {
        EXPECT_EQ(sliceFrom(std::string_view(text), from, to), expected) << text << " " << from << ".." << to;
        EXPECT_EQ(sliceFrom(QString::fromStdString(text), from, to), QString::fromStdString(expected)) << text;
    }
}

// Items are split at & before percent signs are decoded, so %26 ends up as & inside the value and
// starts no new item. A key without = gets an empty value, an item without a key is dropped, and
// the last of several equal keys wins.
TEST(TextHelpers, ParseQuery) {
    using Items = QMap<QString, QString>;
    const std::vector<std::pair<QString, Items>> cases{
        {"threadId=abc123", {{"threadId", "abc123"}}},
        {"?threadId=abc123&lang=de", {{"threadId", "abc123"}, {"lang", "de"}}},
        {"body=hello%20world%26more", {{"body", "hello world&more"}}},
        {"flag&x=1", {{"flag", ""}, {"x", "1"}}},
        {"x=1&x=2", {{"x", "2"}}},
        {"=orphan&&y=", {{"y", ""}}},
        {"name=%C3%BC", {{"name", "ü"}}},
        {"", {}},
    };
    for (const auto& [query, expected] : cases) EXPECT_EQ(parseQuery(query), expected) << query.toStdString();
}

// The time is converted to UTC and the fraction is cut, not rounded: 9.512 seconds stays 09. At an
// offset of 3600 seconds, 00:30 on 1 January 2027 becomes 23:30 on 31 December 2026, so even the
// year changes. An invalid date gives an empty string.
TEST(DateHelpers, ISO8601String) {
    const std::vector<std::pair<QDateTime, QString>> cases{
        {QDateTime(QDate(2026, 12, 21), QTime(20, 44, 9, 512), QTimeZone::utc()), "2026-12-21T20:44:09Z"},
        {QDateTime(QDate(2026, 12, 21), QTime(21, 44, 9), QTimeZone(3600)), "2026-12-21T20:44:09Z"},
        {QDateTime(QDate(2027, 1, 1), QTime(0, 30, 0), QTimeZone(3600)), "2026-12-31T23:30:00Z"},
        {QDateTime(QDate(1999, 3, 4), QTime(5, 6, 7), QTimeZone::utc()), "1999-03-04T05:06:07Z"},
        {QDateTime(), ""},
    };
    for (const auto& [date, expected] : cases) EXPECT_EQ(ISO8601String(date), expected) << expected.toStdString();
}

TEST(ListHelpers, FilterMapJoin) {
    const std::vector<std::string> apps{"com.apple.finder", "de.marrowin.Vellumo", "", "org.gnome.Nautilus"};
    // rfind with position 0 can match at the start alone, which makes this a prefix test. Entries
    // for which the block returns true are kept in order, the empty one included.
    const auto kept = zrFilter(apps, [](const std::string& id) { return id.rfind("com.apple.", 0) != 0; });
    EXPECT_EQ(kept, (std::vector<std::string>{"de.marrowin.Vellumo", "", "org.gnome.Nautilus"}));
    EXPECT_TRUE(zrFilter(std::vector<int>{}, [](int) { return true; }).empty());
    const QStringList qtKept = zrFilter(QStringList{"a", "bb", "ccc"}, [](const QString& s) { return s.size() != 2; });
    EXPECT_EQ(qtKept, (QStringList{"a", "ccc"}));

    // Mapping gives one result per input, so the empty id leaves a nullopt at its own index and
    // the later entries do not move up.
    const auto mapped = zrMap(kept, [](const std::string& id) -> std::optional<std::string> {
        if (id.empty()) return std::nullopt;
        return id + "!";
    });
    ASSERT_EQ(mapped.size(), 3u);
    EXPECT_EQ(mapped[0], std::optional<std::string>("de.marrowin.Vellumo!"));
    EXPECT_FALSE(mapped[1].has_value()) << "a null entry where the block gave none";
    EXPECT_EQ(zrMap(std::vector<int>{1, 2, 3}, [](int i) { return i * i; }), (std::vector<int>{1, 4, 9}));

    // The separator goes between entries only: two empty strings give "|", while one entry or none
    // gives no separator.
    const std::vector<std::tuple<std::vector<std::string>, std::string, std::string>> joins{
        {{"a", "b", "c"}, "\n", "a\nb\nc"},
        {{"only"}, ", ", "only"},
        {{}, ", ", ""},
        {{"", ""}, "|", "|"},
    };
    for (const auto& [list, separator, expected] : joins) EXPECT_EQ(join(list, separator), expected) << expected;
    EXPECT_EQ(join(QStringList{"x", "y"}, " | "), QString("x | y"));
}
