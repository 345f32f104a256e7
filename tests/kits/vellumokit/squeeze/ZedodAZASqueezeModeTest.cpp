/*
 * Checks the squeeze modes: the built-in set, its text form, and the process-wide list that
 * getSqueezeMode searches. Decoding fails on two levels: text that is no list gives no value and a
 * reason, while a bad entry in a list goes to dropped and the others are kept.
 */
#include <gtest/gtest.h>

#include "kits/vellumokit/squeeze/ZedodAZASqueezeMode.h"

using namespace vellumokit;

TEST(ZedodAZASqueezeMode, BuiltInModesAreValidDistinctAndRoundTrip) {
    auto modes = generateDefaultSqueezeModes();
    ASSERT_GE(modes.size(), 3u);
    for (std::size_t i = 0; i < modes.size(); ++i) {
        EXPECT_TRUE(modes[i].isValid()) << modes[i].id;
        // Strictly rising dpi also rules out two modes with the same resolution.
        if (i > 0) EXPECT_GT(modes[i].dpi, modes[i - 1].dpi) << "strongest first";
    }
    EXPECT_TRUE(getSqueezeMode(kDefaultSqueezeModeID).has_value());
    EXPECT_FALSE(getSqueezeMode("Original").has_value());

    auto decoded = decodeSqueezeModes(encodeSqueezeModes(modes));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->modes, modes);
    EXPECT_TRUE(decoded->dropped.empty());
}

TEST(ZedodAZASqueezeMode, DecodingDropsBadEntriesOneByOne) {
    const std::string text = R"([
        {"id":"ok","title":"Fine","dpi":100,"quality":50},
        {"id":"zero","title":"Zero dpi","dpi":0,"quality":50},
        {"id":"loud","title":"Too good","dpi":100,"quality":101},
        {"id":"shape","title":"No quality","dpi":100},
        {"id":"max","title":"Edge","dpi":2400,"quality":100}
    ])";
    auto decoded = decodeSqueezeModes(text);
    ASSERT_TRUE(decoded.has_value());
    // A dpi of 0, a quality of 101 and an absent quality are refused; 2400 and 100 are still
    // accepted.
    ASSERT_EQ(decoded->modes.size(), 2u);
    EXPECT_EQ(decoded->modes[0].id, "ok");
    EXPECT_EQ(decoded->modes[1].id, "max");
    EXPECT_EQ(decoded->dropped.size(), 3u);
}

TEST(ZedodAZASqueezeMode, TextThatIsNoListIsAnError) {
    for (const char* text : {"", "not json", R"({"id":"x"})", "42"}) {
        std::string error;
        EXPECT_FALSE(decodeSqueezeModes(text, &error).has_value()) << text;
        EXPECT_FALSE(error.empty());
    }
}

TEST(ZedodAZASqueezeMode, ListIsReplacedAndLookedUp) {
    // Other tests in the process look up built-in modes, so the list is put back at the end.
    const auto saved = squeezeModes();
    setSqueezeModes({{"a", "A", 90, 40}});
    EXPECT_EQ(squeezeModes().size(), 1u);
    EXPECT_EQ(getSqueezeMode("a")->dpi, 90);
    EXPECT_FALSE(getSqueezeMode("web").has_value());
    setSqueezeModes(saved);
}
