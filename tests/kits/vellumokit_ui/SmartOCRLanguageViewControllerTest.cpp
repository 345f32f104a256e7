/*
 * Works the OCR language list as a user would, by ticking rows and typing in the filter. A changed
 * tick goes from the list item to the controller, which stores the joined language codes in
 * UserDefaults and posts the same string as a notification. Each test uses a defaults file in its
 * own temporary folder.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

#include "kits/vellumokit/SettingsKeys.h"
#include "kits/vellumokit_ui/SmartOCRLanguageViewController.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"

using namespace vellumokit;

namespace {

// Needs the exact title and returns null when no row has it, so callers assert before use. The
// item still belongs to the list.
QListWidgetItem* itemTitled(QListWidget* list, const QString& title) {
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->text() == title) return list->item(row);
    }
    return nullptr;
}

}  // namespace

TEST(SmartOCRLanguageViewController, ShowsStoresAndPostsTheChoice) {
    QTemporaryDir dir;
    platform::UserDefaults defaults("test.languages", std::filesystem::path(dir.path().toStdString()) / "t.plist");
    defaults.setString(OCRLanguages, "eng");

    std::vector<QVariant> posted;
    // Declared after posted, which its callback writes to, and so destroyed before it.
    platform::ObserverToken token(platform::NotificationCenter::defaultCenter().addObserver(
        SmartOCRLanguageViewController::kDidUpdateLanguages, nullptr, nullptr,
        [&](const platform::Notification& note) { posted.push_back(note.objectValue); }));

    SmartOCRLanguageViewController controller(defaults);
    EXPECT_FALSE(controller.isViewLoaded());
    // The first call to view() builds the widgets, and the caller owns the result.
    std::unique_ptr<QWidget> view(controller.view());
    QListWidget* list = controller.listWidget();
    ASSERT_NE(list, nullptr);
    QListWidgetItem* english = itemTitled(list, "English");
    QListWidgetItem* german = itemTitled(list, "German");
    ASSERT_NE(english, nullptr);
    ASSERT_NE(german, nullptr);
    EXPECT_EQ(english->checkState(), Qt::Checked);
    EXPECT_EQ(german->checkState(), Qt::Unchecked);

    german->setCheckState(Qt::Checked);
    // Codes are joined with a plus sign, not the titles shown in the list.
    EXPECT_EQ(defaults.stringForKey(OCRLanguages), "eng+deu");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted.back().toString(), "eng+deu");

    english->setCheckState(Qt::Unchecked);
    EXPECT_EQ(defaults.stringForKey(OCRLanguages), "deu");
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted.back().toString(), "deu");

    // The last language cannot be taken away.
    german->setCheckState(Qt::Unchecked);
    // The tick is already back when setCheckState returns, and there is no third notification.
    EXPECT_EQ(german->checkState(), Qt::Checked);
    EXPECT_EQ(defaults.stringForKey(OCRLanguages), "deu");
    EXPECT_EQ(posted.size(), 2u);
    EXPECT_EQ(controller.selection(), std::vector<std::string>{"deu"});

    controller.filterField()->setText("germ");
    // The filter ignores case: "germ" finds "German" and hides the rest without unticking it.
    EXPECT_TRUE(english->isHidden());
    EXPECT_FALSE(german->isHidden());
    controller.filterField()->clear();
    EXPECT_FALSE(english->isHidden());
}

TEST(SmartOCRLanguageViewController, WithoutStoredChoiceShowsEnglish) {
    QTemporaryDir dir;
    platform::UserDefaults defaults("test.languages", std::filesystem::path(dir.path().toStdString()) / "t.plist");
    SmartOCRLanguageViewController controller(defaults);
    std::unique_ptr<QWidget> view(controller.view());
    QListWidgetItem* english = itemTitled(controller.listWidget(), "English");
    ASSERT_NE(english, nullptr);
    // Nothing was stored, so the tick comes from the controller's own default.
    EXPECT_EQ(english->checkState(), Qt::Checked);
    EXPECT_EQ(controller.selection(), std::vector<std::string>{"eng"});
}
