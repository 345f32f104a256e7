/*
 * Feeds metadataText a table of strings with the exact text expected back, then broken UTF-8 of
 * which just the two ends and the absence of the bad bytes are checked.
 */
#include <gtest/gtest.h>

#include "kits/vellumokit/MetadataText.h"

using namespace vellumokit;

TEST(MetadataText, DropsWhatXmlCannotHoldAndKeepsTheRest) {
    using namespace std::string_literals;
    // The s suffix keeps embedded NULs, so "Report\0"s has seven characters. Literals are split
    // after an escape because \x01B would read as one hex number.
    const struct {
        std::string given;
        std::string kept;
    } cases[] = {
        {"Report\0"s, "Report"},
        {"\0\0Report\0"s, "Report"},
        {"A\x01" "B\x08" "C\x0B" "D\x0C" "E\x1F" "F", "ABCDEF"},
        {"tab\tline\ncarriage\r", "tab\tline\ncarriage\r"},
        {"DEL\x7F stays", "DEL\x7F stays"},
        {"façade Ä € 𝄞", "façade Ä € 𝄞"},
        {"no\xEF\xBF\xBE" "n\xEF\xBF\xBF" "ch", "nonch"},  // U+FFFE, U+FFFF
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(metadataText(c.given), c.kept) << c.kept;
    // Bytes that are not UTF-8, a surrogate encoded alone among them, never
    // reach the result as they are.
    for (const std::string& broken : {"a\xED\xA0\x80" "b"s, "a\xFF" "b"s}) {
        const std::string result = metadataText(broken);
        EXPECT_EQ(result.front(), 'a');
        EXPECT_EQ(result.back(), 'b');
        EXPECT_EQ(result.find("\xED\xA0\x80"), std::string::npos);
        EXPECT_EQ(result.find('\xFF'), std::string::npos);
    }
}
