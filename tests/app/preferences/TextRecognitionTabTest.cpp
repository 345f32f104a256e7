/*
 * Checks the two pages of the text recognition tab: the popup of system languages, filled from the
 * installed packs, and the kit's own language view, together with the engine popup. The expected
 * codes are asked from the recogniser at run time, but the machine must have English and German
 * installed and French not. Settings are written before a tab is made, and choices made in the
 * popups are read back from the shared settings.
 */
#include <QComboBox>
#include <QTabWidget>

#include "PreferencesFixture.h"
#include "app/main_controller/ExtensionView.h"
#include "app/main_controller/VisionLanguageName.h"
#include "app/preferences/TextRecognitionTab.h"
#include "kits/vellumokit/ocr/zvVisionOCR.h"
#include "kits/vellumokit_ui/SmartOCRLanguageViewController.h"

using namespace preferencestest;
using vellumo::TextRecognitionTab;

namespace {

class TextRecognitionTabTest : public PreferencesTest {};

// Without any installed pack the expected list is "en-US" alone, so it isn't empty and
// codes.back() can be used.
std::vector<std::string> offeredCodes() {
    auto codes = vellumokit::zvVisionOCR::availableLanguages();
    if (codes.empty()) codes = {"en-US"};
    return codes;
}

}  // namespace

TEST_F(TextRecognitionTabTest, ThePopupOffersTheInstalledPacksUnderTheirNames) {
    TextRecognitionTab tab;
    tab.view();
    const auto codes = offeredCodes();
    QComboBox* button = tab.languagesButton();
    ASSERT_EQ(button->count(), static_cast<int>(codes.size()));
    for (int index = 0; index < button->count(); ++index) {
        // The popup keeps the recogniser's order, so an item and its code share an index.
        const std::string& code = codes[static_cast<std::size_t>(index)];
        EXPECT_EQ(button->itemData(index).toString().toStdString(), code);
        EXPECT_EQ(button->itemText(index), vellumo::visionLanguageName(code));
    }
    // The Debian packs of this system: English and German.
    EXPECT_NE(button->findData(QString("en-US")), -1);
    EXPECT_NE(button->findData(QString("de-DE")), -1);
    EXPECT_EQ(button->itemText(button->findData(QString("de-DE"))), "German");
}

TEST_F(TextRecognitionTabTest, TheStoredLanguageIsSelectedAndASelectionByCodeNeverWritesIt) {
    const auto codes = offeredCodes();
    // French plays the stored language that isn't offered. If it were installed, the second case
    // below would test something else.
    ASSERT_EQ(std::find(codes.begin(), codes.end(), "fr-FR"), codes.end()) << "French must not be installed here";
    struct Case {
        std::optional<std::string> stored;
        int expected;
    };
    // Nothing stored selects no item (-1), a language that isn't offered falls back to item 0, and
    // an offered one selects its own item; with two codes the last is item 1.
    const Case cases[] = {
        {std::nullopt, -1},
        {"fr-FR", 0},
        {codes.back(), static_cast<int>(codes.size()) - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("none"));
        resetSettings();
        if (c.stored) shared().setString(vellumokit::VisionLanguage, *c.stored);
        TextRecognitionTab tab;
        QWidget host;
        tab.view()->setParent(&host);
        ASSERT_TRUE(showAndWait(&host));
        EXPECT_EQ(tab.languagesButton()->currentIndex(), c.expected);
        // After the fallback for "fr-FR" the popup shows another language, yet the stored code has
        // to stay as it was.
        EXPECT_EQ(shared().stringForKey(vellumokit::VisionLanguage), c.stored);
    }
}

TEST_F(TextRecognitionTabTest, AChoiceOfTheUsersIsStoredByCode) {
    TextRecognitionTab tab;
    tab.view();
    const auto codes = offeredCodes();
    // The last item is chosen, and its code is what gets stored, not its position or the name
    // shown.
    tab.languagesButton()->setCurrentIndex(static_cast<int>(codes.size()) - 1);
    EXPECT_EQ(shared().stringForKey(vellumokit::VisionLanguage), std::optional<std::string>(codes.back()));
}

TEST_F(TextRecognitionTabTest, TheKitsLanguagesAndTheSystemPageRemainAndTheEngineIsBound) {
    TextRecognitionTab tab;
    tab.view();
    ASSERT_EQ(tab.tabView()->count(), 2);
    // Page 1 holds the system languages and page 0 the kit's language view, which sits inside the
    // extension view as its container.
    EXPECT_EQ(tab.tabView()->widget(1)->findChild<QComboBox*>("languagesButton"), tab.languagesButton());
    ASSERT_NE(tab.languageController(), nullptr);
    EXPECT_EQ(tab.extView()->containerView(), tab.languageController()->view());
    EXPECT_TRUE(tab.tabView()->widget(0)->isAncestorOf(tab.languageController()->view()));

    auto* engine = tab.view()->findChild<QComboBox*>("OCREngine");
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->count(), 2);
    EXPECT_EQ(engine->itemText(1), "System OCR");
    // Going to 1 and then back to 0 makes both steps real changes, since a combo box reports
    // nothing when set to the index it already has. The stored number is the item's position.
    engine->setCurrentIndex(1);
    EXPECT_EQ(shared().integerForKey(vellumokit::OCREngine), 1);
    engine->setCurrentIndex(0);
    EXPECT_EQ(shared().integerForKey(vellumokit::OCREngine), 0);
}
