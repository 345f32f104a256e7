/*
 * Tests the JSON form of SmartFoundDocument without any PDF: a document is filled by hand, written
 * with toData and read back with fromData. The JSON is also parsed separately, so a mistake made
 * alike in writing and reading would still show. The remaining tests cover text that is not valid
 * UTF-8, an empty document and input that has to be turned down.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kits/vellumokit/export/SmartFoundDocument.h"

using vellumokit::SmartFoundDocument;
using vellumokit::SmartFoundPage;

namespace {

// One page has recognised words and one has only its own text, so both shapes of a page are
// exported. The title contains quotes that need escaping. Subject is left unset and must come out
// as an empty string. The confidences are exact in binary, which allows comparison without a
// tolerance.
SmartFoundDocument documentWithKnownWords() {
    SmartFoundPage found;
    found.words = {{"Invoice", QRectF(300, 150, 420, 90), 96.5, 0},
                   {"No.", QRectF(740, 150, 120, 90), 88.25, 0},
                   {"Total:", QRectF(300, 900, 240, 60), 91, 1},
                   {"42", QRectF(560, 900, 80, 60), 99, 1}};
    // The text is derived from the words' line numbers: a space joins words of one line and a
    // newline separates lines, giving Invoice No. and then Total: 42.
    found.text = SmartFoundPage::textFromWords(found.words);
    found.imageSize = QSize(2550, 3300);
    found.dpi = 300;
    found.language = "eng+deu";

    SmartFoundDocument document;
    document.title = "Quarterly \"report\"";
    document.author = "Jörg Müller";
    document.producer = "Vellumo";
    document.creationDate = "2026-12-01T09:30:00Z";
    document.pages.push_back({0, QSizeF(612, 792), found.text, found});
    document.pages.push_back({1, QSizeF(842, 595), "Only the page's own text", std::nullopt});
    return document;
}

}  // namespace

TEST(SmartFoundDocument, ExportPrettyAndCompactParsesBack) {
    const SmartFoundDocument document = documentWithKnownWords();
    for (bool pretty : {true, false}) {
        SCOPED_TRACE(pretty);
        auto data = document.toData(pretty);
        ASSERT_TRUE(data.has_value());
        // The compact form has no newline byte at all, even though the first page's text has one,
        // because JSON writes it as an escape inside the string.
        EXPECT_EQ(data->contains('\n'), pretty);
        if (pretty) {
            EXPECT_TRUE(data->contains("\n  \"pages\": [\n"));
        }

        const auto json = nlohmann::json::parse(data->constBegin(), data->constEnd());
        EXPECT_EQ(json.at("version"), 1);
        EXPECT_EQ(json.at("title"), "Quarterly \"report\"");
        EXPECT_EQ(json.at("author"), "Jörg Müller");
        EXPECT_EQ(json.at("subject"), "");
        EXPECT_EQ(json.at("pageCount"), 2);
        const auto& first = json.at("pages").at(0);
        EXPECT_EQ(first.at("index"), 0);
        EXPECT_EQ(first.at("width"), 612.0);
        EXPECT_EQ(first.at("height"), 792.0);
        EXPECT_EQ(first.at("text"), "Invoice No.\nTotal: 42");
        EXPECT_EQ(first.at("recognized"), true);
        EXPECT_EQ(first.at("language"), "eng+deu");
        EXPECT_EQ(first.at("imageWidth"), 2550);
        ASSERT_EQ(first.at("words").size(), 4u);
        const auto& word = first.at("words").at(1);
        EXPECT_EQ(word.at("text"), "No.");
        EXPECT_EQ(word.at("x"), 740.0);
        EXPECT_EQ(word.at("y"), 150.0);
        EXPECT_EQ(word.at("width"), 120.0);
        EXPECT_EQ(word.at("height"), 90.0);
        EXPECT_EQ(word.at("confidence"), 88.25);
        EXPECT_EQ(first.at("words").at(3).at("line"), 1);
        const auto& second = json.at("pages").at(1);
        EXPECT_EQ(second.at("recognized"), false);
        EXPECT_EQ(second.at("text"), "Only the page's own text");
        // A page without recognition still has a words array, just an empty one, so a reader needs
        // no check for a missing key.
        EXPECT_TRUE(second.at("words").empty());

        auto back = SmartFoundDocument::fromData(*data);
        ASSERT_TRUE(back.has_value());
        // Compares whole documents, so it also covers what was not looked up above, and it must
        // hold for both layouts.
        EXPECT_EQ(*back, document);
    }
}

TEST(SmartFoundDocument, TextThatIsNoUTF8StillExports) {
    SmartFoundDocument document;
    document.title = "broken \xff\xfe title";
    // The byte E9 is é in Latin-1 but an unfinished sequence in UTF-8. It is exported as the
    // replacement character, bytes EF BF BD, instead of making the export fail; the rest of the
    // word is kept.
    document.pages.push_back({0, QSizeF(100, 100), "caf\xe9", std::nullopt});
    auto data = document.toData(false);
    ASSERT_TRUE(data.has_value());
    const auto json = nlohmann::json::parse(data->constBegin(), data->constEnd());
    EXPECT_EQ(json.at("pages").at(0).at("text"), "caf\xef\xbf\xbd");
}

TEST(SmartFoundDocument, EmptyDocumentAndForeignDataAreHandled) {
    auto data = SmartFoundDocument().toData(true);
    ASSERT_TRUE(data.has_value());
    auto back = SmartFoundDocument::fromData(*data);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->pages.empty());
    // In turn: no JSON at all, an array at the top, an object without fields, another version, a
    // page with nothing but its index, and a page count of 3 beside an empty list. Each must give
    // an empty optional, not a partly filled document.
    for (const char* text : {"", "[]", "{}", R"({"version": 2, "pages": []})",
                             R"({"version": 1, "pages": [{"index": 0}]})",
                             R"({"version": 1, "pageCount": 3, "pages": []})"}) {
        EXPECT_FALSE(SmartFoundDocument::fromData(QByteArray(text)).has_value()) << text;
    }
}
