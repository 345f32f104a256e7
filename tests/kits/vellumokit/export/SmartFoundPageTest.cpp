/*
 * Checks that a SmartFoundPage survives a trip through JSON text unchanged, that its text is put
 * together from its words, and that JSON of the wrong shape gives no page.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kits/vellumokit/export/SmartFoundPage.h"

using vellumokit::SmartFoundPage;
using vellumokit::SmartFoundWord;

TEST(SmartFoundPage, JsonRoundTripAndTextFromLines) {
    SmartFoundPage page;
    page.words = {{"Hello", QRectF(10, 20, 50, 12), 96.5, 0},
                  {"world", QRectF(70, 20, 48, 12), 91, 0},
                  {"again", QRectF(10, 40, 40, 12), 88, 1}};
    page.text = SmartFoundPage::textFromWords(page.words);
    page.imageSize = QSize(2480, 3508);
    page.dpi = 300;
    page.language = "eng";
    EXPECT_EQ(page.text, "Hello world\nagain");

    auto back = SmartFoundPage::fromJson(nlohmann::json::parse(page.toJson().dump()));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, page);
}

TEST(SmartFoundPage, MalformedJsonGivesNone) {
    // Each text is valid JSON, so the parse succeeds and the refusal has to come from fromJson.
    for (const char* text : {"[]", "\"x\"", R"({"words": 3})", R"({"words": [{"x": 1}]})"}) {
        EXPECT_FALSE(SmartFoundPage::fromJson(nlohmann::json::parse(text)).has_value()) << text;
    }
}
