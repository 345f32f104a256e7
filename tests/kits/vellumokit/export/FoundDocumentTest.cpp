/*
 * Checks how a document's information fields, page texts and recognised words pass into a
 * SmartFoundDocument and on into JSON. One test takes a document straight from bytes; the other
 * edits pages through a manager and exports both before and after the commit. Both use the same
 * information dictionary, so the expected fields depend on how its strings and dates are decoded.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kits/vellumokit/PdfFixtures.h"
#include "kits/vellumokit/export/SmartFoundDocument.h"
#include "kits/vellumokit/document/ZedodAZADocument.h"
#include "kits/vellumokit/document/ZedodAZADocumentManager.h"

using namespace vellumokit;

namespace {

// The author is a hex string in UTF-16BE, marked by the leading FEFF; 00F6, for example, is ö. The
// second date has neither time nor zone, so it is expected as midnight without an offset, while
// +01'00' becomes +01:00.
const char* kInfo =
    "<< /Title (Minutes) /Author <FEFF004A00F6007200670020004D00FC006C006C00650072> "
    "/CreationDate (D:20261201093000+01'00') /ModDate (D:20261202) >>";

SmartFoundPage recognised() {
    SmartFoundPage found;
    found.words = {{"Signed", QRectF(300, 2900, 300, 60), 93, 0}, {"copy", QRectF(620, 2900, 200, 60), 87.5, 0}};
    found.text = SmartFoundPage::textFromWords(found.words);
    found.imageSize = QSize(2550, 3300);
    found.dpi = 300;
    found.language = "eng";
    return found;
}

}  // namespace

TEST(FoundDocument, DocumentFromDataGivesItsFieldsAndPageTexts) {
    auto document = ZedodAZADocument::fromData(testsupport::pdfWithPages(
        {testsupport::pageWithText("Agenda"), {"[0 0 842 595]", "BT /F1 12 Tf 72 500 Td (Budget) Tj ET", 90}},
        kInfo));
    ASSERT_TRUE(document);
    const SmartFoundDocument found = document->foundDocument();
    EXPECT_EQ(found.title, "Minutes");
    EXPECT_EQ(found.author, "Jörg Müller");
    EXPECT_EQ(found.creationDate, "2026-12-01T09:30:00+01:00");
    EXPECT_EQ(found.modificationDate, "2026-12-02T00:00:00");
    ASSERT_EQ(found.pages.size(), 2u);
    EXPECT_EQ(found.pages[0].index, 0);
    EXPECT_EQ(found.pages[0].size, QSizeF(612, 792));
    EXPECT_EQ(QString::fromStdString(found.pages[0].text).trimmed(), "Agenda");
    // No recognition was stored for this page, so its text can only come from the page content.
    EXPECT_FALSE(found.pages[0].foundPage.has_value());
    EXPECT_EQ(found.pages[1].size, QSizeF(595, 842));  // turned by its /Rotate
    EXPECT_EQ(QString::fromStdString(found.pages[1].text).trimmed(), "Budget");
}

TEST(FoundDocument, ManagersDocumentExportsRecognisedWords) {
    ZedodAZADocumentManager manager;
    ASSERT_TRUE(manager.read(testsupport::pdfWithPages(
        {testsupport::pageWithMark(), testsupport::pageWithText("Plain")}, kInfo)));
    auto meta = manager.meta(std::int64_t(0));
    ASSERT_TRUE(meta.has_value());
    meta->foundPage = recognised();
    // The changed meta takes effect through this call; until then only the local value holds the
    // recognised words.
    ASSERT_TRUE(manager.updateMeta(*meta, false));
    ASSERT_TRUE(manager.rotate(1, true));

    // The uncommitted state must be exported first, as the second pass commits. Expecting the same
    // values twice shows that the commit keeps the words and doesn't apply the turn again, which
    // would bring the second page back to 612 by 792.
    for (bool committed : {false, true}) {
        SCOPED_TRACE(committed);
        if (committed) {
            ASSERT_TRUE(manager.commit());
        }
        auto data = manager.document()->foundDocument().toData(true);
        ASSERT_TRUE(data.has_value());
        const auto json = nlohmann::json::parse(data->constBegin(), data->constEnd());
        EXPECT_EQ(json.at("title"), "Minutes");
        EXPECT_EQ(json.at("pageCount"), 2);
        const auto& first = json.at("pages").at(0);
        EXPECT_EQ(first.at("recognized"), true);
        EXPECT_EQ(first.at("text"), "Signed copy");
        EXPECT_EQ(first.at("words").at(1).at("text"), "copy");
        EXPECT_EQ(first.at("words").at(1).at("confidence"), 87.5);
        EXPECT_EQ(first.at("words").at(1).at("x"), 620.0);
        const auto& second = json.at("pages").at(1);
        EXPECT_EQ(second.at("recognized"), false);
        EXPECT_EQ(QString::fromStdString(second.at("text").get<std::string>()).trimmed(), "Plain");
        EXPECT_EQ(second.at("width"), 792.0);  // rotated left by the manager
        EXPECT_EQ(second.at("height"), 612.0);
        // Reading the JSON back covers the fields not checked above, such as dpi and language.
        auto back = SmartFoundDocument::fromData(*data);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->pages.at(0).foundPage, recognised());
    }
}
