/*
 * Edits the list of squeeze modes through the tab and checks that four places agree: the table's
 * model, the default mode popup, the kit's current list and the list stored in the shared
 * settings. Tests that need particular settings write them before the tab is shown, then act
 * through the tab's add, remove and reset methods, the model's setData or the popup. The popup has
 * one item more than the list, since item 0 is "Original", so the mode in row n is popup item n +
 * 1. The default mode is kept under a key of its own, apart from the list.
 */
#include <QComboBox>
#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QTableView>

#include "PreferencesFixture.h"
#include "app/preferences/SqueezeModesModel.h"
#include "app/preferences/SqueezeTab.h"

using namespace preferencestest;
using vellumo::SqueezeModesModel;
using vellumo::SqueezeTab;
using vellumokit::ZedodAZASqueezeMode;

namespace {

// The list as stored in the shared suite; empty when nothing is stored.
std::vector<ZedodAZASqueezeMode> storedModes() {
    // Missing data and data that can't be decoded both come back as an empty list, so a comparison
    // with a list that has modes fails in either case.
    auto data = shared().dataForKey(vellumokit::SqueezeModeDefinitions);
    if (!data) return {};
    auto decoded = vellumokit::decodeSqueezeModes(std::string_view(data->constData(), data->size()));
    return decoded ? decoded->modes : std::vector<ZedodAZASqueezeMode>();
}

class SqueezeTabTest : public PreferencesTest {
protected:
    // The tab as the window shows it: loaded and appeared.
    void open() {
        // The host has to be shown for the tab to appear. A failed ASSERT in here ends this helper
        // but not the test that called it.
        tab_.view()->setParent(&host_);
        ASSERT_TRUE(showAndWait(&host_));
    }
    void selectRow(int row) {
        // Selects through the selection model, without a mouse click. ClearAndSelect drops an
        // earlier selection, so doRemove sees just this row.
        tab_.modesTable()->selectionModel()->select(tab_.model()->index(row, 0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    QComboBox* popup() { return tab_.defaultModeButton(); }

    // Declared before the tab so that it is destroyed after it: the tab goes while the parent of
    // its view still exists.
    QWidget host_;
    SqueezeTab tab_;
};

}  // namespace

TEST_F(SqueezeTabTest, AddingAppendsAnUnnamedModeWithItsPopupItemAndStoresTheLongerList) {
    open();
    const std::size_t before = vellumokit::squeezeModes().size();
    ASSERT_EQ(tab_.modes().size(), before);
    // One more than the modes because of "Original". Adding a mode therefore has to bring the
    // popup to before + 2, while the table has before + 1 rows.
    ASSERT_EQ(popup()->count(), static_cast<int>(before) + 1);
    tab_.doAdd(nullptr);
    const auto modes = vellumokit::squeezeModes();
    ASSERT_EQ(modes.size(), before + 1);
    const ZedodAZASqueezeMode& added = modes.back();
    EXPECT_EQ(added.title, "Unnamed");
    EXPECT_EQ(added.dpi, 300);
    EXPECT_EQ(added.quality, 80);
    // The identifier of a new mode is a UUID in upper case, without braces.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(QString::fromStdString(added.id))
                    .hasMatch())
        << added.id;
    ASSERT_EQ(tab_.model()->rowCount(), static_cast<int>(before) + 1);
    const int last = tab_.model()->rowCount() - 1;
    EXPECT_EQ(tab_.model()->index(last, SqueezeModesModel::title).data().toString(), "Unnamed");
    EXPECT_EQ(tab_.model()->index(last, SqueezeModesModel::dpi).data().toInt(), 300);
    EXPECT_EQ(tab_.model()->index(last, SqueezeModesModel::quality).data().toInt(), 80);
    ASSERT_EQ(popup()->count(), static_cast<int>(before) + 2);
    EXPECT_EQ(popup()->itemText(popup()->count() - 1), "Unnamed");
    // The popup item carries the mode's identifier as its data; the title is just its text and
    // needn't be unique.
    EXPECT_EQ(popup()->itemData(popup()->count() - 1).toString().toStdString(), added.id);
    EXPECT_EQ(storedModes(), modes);
}

TEST_F(SqueezeTabTest, RemovingTwoModesLeavesOneAndTheLastGivesWayToTheBuiltInList) {
    // Set before open(), so the tab loads these two modes and not the built-in ones. The fields
    // are identifier, title, dpi and quality.
    vellumokit::setSqueezeModes({{"a", "A", 100, 50}, {"b", "B", 200, 60}});
    open();
    ASSERT_EQ(tab_.modes().size(), 2u);
    selectRow(0);
    tab_.doRemove(nullptr);
    EXPECT_EQ(vellumokit::squeezeModes(), (std::vector<ZedodAZASqueezeMode>{{"b", "B", 200, 60}}));
    EXPECT_EQ(storedModes(), vellumokit::squeezeModes());
    ASSERT_EQ(tab_.model()->rowCount(), 1);
    EXPECT_EQ(tab_.model()->index(0, SqueezeModesModel::title).data().toString(), "B");
    selectRow(0);
    tab_.doRemove(nullptr);
    // The list isn't left empty: once "B" is gone, the built-in modes take its place in the kit,
    // the store and the table.
    EXPECT_EQ(vellumokit::squeezeModes(), vellumokit::generateDefaultSqueezeModes());
    EXPECT_EQ(storedModes(), vellumokit::generateDefaultSqueezeModes());
    EXPECT_EQ(tab_.model()->rowCount(), static_cast<int>(vellumokit::generateDefaultSqueezeModes().size()));
}

TEST_F(SqueezeTabTest, RemovingWithoutASelectionStoresNothing) {
    open();
    tab_.modesTable()->clearSelection();
    tab_.doRemove(nullptr);
    // The fixture removed this key, so a valid value here would mean that the tab wrote the list
    // without a change to it.
    EXPECT_FALSE(shared().objectForKey(vellumokit::SqueezeModeDefinitions).isValid());
    EXPECT_EQ(vellumokit::squeezeModes(), vellumokit::generateDefaultSqueezeModes());
}

TEST_F(SqueezeTabTest, ResetBringsBackTheBuiltInList) {
    open();
    tab_.doAdd(nullptr);
    // One added row and one changed title: the reset has to undo both kinds of change.
    tab_.model()->setData(tab_.model()->index(0, SqueezeModesModel::title), "Mine");
    tab_.doReset(nullptr);
    EXPECT_EQ(vellumokit::squeezeModes(), vellumokit::generateDefaultSqueezeModes());
    EXPECT_EQ(storedModes(), vellumokit::generateDefaultSqueezeModes());
    EXPECT_EQ(tab_.model()->rowCount(), static_cast<int>(vellumokit::generateDefaultSqueezeModes().size()));
    EXPECT_EQ(popup()->count(), tab_.model()->rowCount() + 1);
}

TEST_F(SqueezeTabTest, EditsAreStoredAtOnceAndNumbersKeptInTheirRanges) {
    struct Case {
        int column;
        QVariant typed;
        int expected;
    };
    // Values outside the range go to its nearest end: dpi stays within 1 to 2400 and quality
    // within 1 to 100. So 0 becomes 1, 5000 dpi becomes 2400 and quality 500 becomes 100, while
    // 150 and 35 pass unchanged.
    const Case cases[] = {
        {SqueezeModesModel::dpi, 150, 150},     {SqueezeModesModel::dpi, 0, 1},
        {SqueezeModesModel::dpi, 5000, 2400},   {SqueezeModesModel::quality, 0, 1},
        {SqueezeModesModel::quality, 500, 100}, {SqueezeModesModel::quality, 35, 35},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toString().toStdString());
        // setData reports success for a value it had to limit as well. The cases all edit row 1,
        // one after another, in the same open tab.
        ASSERT_TRUE(tab_.model()->setData(tab_.model()->index(1, c.column), c.typed));
        const ZedodAZASqueezeMode mode = vellumokit::squeezeModes()[1];
        EXPECT_EQ(c.column == SqueezeModesModel::dpi ? mode.dpi : mode.quality, c.expected);
        EXPECT_EQ(tab_.model()->index(1, c.column).data().toInt(), c.expected);
        EXPECT_EQ(storedModes(), vellumokit::squeezeModes());
    }
    // Titles are taken as typed and stay untranslated in the table.
    ASSERT_TRUE(tab_.model()->setData(tab_.model()->index(0, SqueezeModesModel::title), "Fax"));
    EXPECT_EQ(storedModes()[0].title, "Fax");
    EXPECT_EQ(popup()->itemText(1), "Fax");
}

TEST_F(SqueezeTabTest, TheStoredDefaultSelectsItsPopupItem) {
    struct Case {
        std::optional<QString> stored;
        int expected;
    };
    // The built-in list: web, ebook, print, archive; item 0 is "Original".
    const Case cases[] = {{QString("print"), 3}, {QString("web"), 1}, {QString("gone"), 0}, {std::nullopt, 0}};
    // The position is the row in the built-in list plus one, so "print" in row 2 gives item 3. An
    // identifier that isn't in the list selects "Original", as does no stored value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("none").toStdString());
        // The fixture resets once per test, so each case has to clear what the one before it
        // stored.
        resetSettings();
        if (c.stored) shared().setString(vellumokit::SqueezeMode, c.stored->toStdString());
        QWidget host;
        SqueezeTab tab;
        tab.view()->setParent(&host);
        ASSERT_TRUE(showAndWait(&host));
        EXPECT_EQ(tab.defaultModeButton()->currentIndex(), c.expected);
        EXPECT_EQ(tab.defaultModeButton()->itemText(0), "Original");
        // Showing the choice writes nothing.
        EXPECT_EQ(shared().objectForKey(vellumokit::SqueezeMode),
                  c.stored ? QVariant(*c.stored) : QVariant());
    }
}

TEST_F(SqueezeTabTest, AfterAnEditThePopupStillShowsTheDefaultAndDoesNotWriteIt) {
    shared().setString(vellumokit::SqueezeMode, "print");
    open();
    ASSERT_EQ(popup()->currentIndex(), 3);
    int writes = 0;
    // Counts notifications for the default mode's key from here on. The value stored above came
    // earlier and isn't counted.
    const auto token = shared().observe(vellumokit::SqueezeMode, [&](const std::string&) { ++writes; });
    // Changing a mode and adding one both alter the list behind the popup, and the selection has
    // to stay on "print" without being taken for a choice of the user's.
    ASSERT_TRUE(tab_.model()->setData(tab_.model()->index(0, SqueezeModesModel::dpi), 96));
    tab_.doAdd(nullptr);
    EXPECT_EQ(popup()->currentIndex(), 3);
    EXPECT_EQ(popup()->currentData().toString(), "print");
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(shared().stringForKey(vellumokit::SqueezeMode), std::optional<std::string>("print"));
    // The callback holds a reference to the local counter, and TearDown removes this very key, so
    // the observer has to go before the counter does.
    shared().removeObserver(token);
}

TEST_F(SqueezeTabTest, ChoosingInThePopupStoresTheModeAndOriginalRemovesIt) {
    open();
    // Item 2 is the mode in row 1 of the built-in list, "ebook".
    popup()->setCurrentIndex(2);
    EXPECT_EQ(shared().stringForKey(vellumokit::SqueezeMode), std::optional<std::string>("ebook"));
    popup()->setCurrentIndex(0);
    // "Original" is stored as the absence of the key, not as a value of its own.
    EXPECT_FALSE(shared().objectForKey(vellumokit::SqueezeMode).isValid());
}
