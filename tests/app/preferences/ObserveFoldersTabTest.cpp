/*
 * Checks that the tab's list of observed folders and the JSON text under one shared key follow
 * each other. Changes enter through the folder dialog, the remove command or text written straight
 * to the settings, and are then read back from the list, the store or both. Showing the tab in a
 * window makes it load the stored list and lets it open its dialog, so tests that prepare stored
 * text do so before calling open().
 */
#include <QDir>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QListView>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "PreferencesFixture.h"
#include "app/preferences/FolderDetails.h"
#include "app/preferences/ObserveFoldersTab.h"
#include "support/LogCapture.h"

using namespace preferencestest;
using vellumo::Folder;
using vellumo::ObserveFoldersTab;

namespace {

class ObserveFolders : public PreferencesTest {
protected:
    void SetUp() override {
        PreferencesTest::SetUp();
        // The folder has to exist on disk, because the dialog is in directory mode and accepts
        // existing folders.
        ASSERT_TRUE(QDir(base_.path()).mkpath("Inbox"));
        inbox_ = QDir(base_.path()).filePath("Inbox");
    }
    void open() {
        tab_.view()->setParent(&host_);
        host_.resize(600, 400);
        ASSERT_TRUE(showAndWait(&host_));
    }
    // Tells a key that was never written, which gives nullopt, from one holding an empty list.
    // Text that is not JSON makes the parser throw and so fails the test.
    std::optional<nlohmann::json> stored() const {
        auto text = shared().stringForKey(ObserveFoldersTab::kObservedFolders);
        if (!text) return std::nullopt;
        return nlohmann::json::parse(*text);
    }
    // Chooses a folder in the tab's dialog, or cancels it.
    void choose(const std::optional<QString>& folder) {
        tab_.addFolder(nullptr);
        QFileDialog* dialog = tab_.folderDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        // Cancelling ends here. The accept below goes through QDialog because QFileDialog declares
        // it protected; the call is virtual, so the file dialog's own version still runs.
        if (!folder) {
            dialog->reject();
            return;
        }
        // In a folder dialog, the folder shown is the one chosen.
        dialog->setDirectory(*folder);
        // The dialog's own accept, as its Open button runs it.
        static_cast<QDialog*>(dialog)->accept();
    }
    nlohmann::json inboxJSON() const {
        return {{"title", "Inbox"},
                {"path", inbox_.toStdString()},
                {"url", QUrl::fromLocalFile(inbox_).toString(QUrl::FullyEncoded).toStdString()}};
    }

    // Members are destroyed from the bottom up, so the tab goes before the window that is the
    // parent of its view, and the folder on disk goes last.
    QTemporaryDir base_;
    QString inbox_;
    QWidget host_;
    ObserveFoldersTab tab_;
};

}  // namespace

TEST_F(ObserveFolders, AnAddedFolderIsStoredWithItsTitlePathAndURL) {
    open();
    EXPECT_FALSE(shared().objectForKey(ObserveFoldersTab::kObservedFolders).isValid());
    testsupport::LogCapture log;
    // The slash at the end must not survive: the stored path has none, and the title is still the
    // last folder name.
    choose(inbox_ + "/");
    ASSERT_EQ(tab_.folders().size(), 1u);
    EXPECT_EQ(tab_.folders()[0].title, QString("Inbox"));
    EXPECT_EQ(tab_.folders()[0].path, inbox_);
    const auto json = stored();
    ASSERT_TRUE(json.has_value());
    // Compared as parsed JSON, so spacing and the order of the keys do not matter.
    EXPECT_EQ(*json, (nlohmann::json{{"folders", nlohmann::json::array({inboxJSON()})}}));
    // The two lines are looked for independently over all debug messages, so neither their order
    // nor other output matters. The second has to equal the stored text exactly.
    bool changeLine = false, jsonLine = false;
    for (const auto& line : log.messages(vellumo::ZvLogLevel_debug)) {
        changeLine = changeLine || line.rfind("Did change ", 0) == 0;
        jsonLine = jsonLine || line == *shared().stringForKey(ObserveFoldersTab::kObservedFolders);
    }
    EXPECT_TRUE(changeLine);
    EXPECT_TRUE(jsonLine);
}

TEST_F(ObserveFolders, TheSameFolderTwiceGivesTwoEntriesAndACancelledDialogStoresNothing) {
    open();
    // Cancelled on a fresh store first: not even an empty list may be written.
    choose(std::nullopt);
    EXPECT_TRUE(tab_.folders().empty());
    EXPECT_FALSE(shared().objectForKey(ObserveFoldersTab::kObservedFolders).isValid());
    choose(inbox_);
    choose(inbox_);
    ASSERT_EQ(tab_.folders().size(), 2u);
    // Adding the same folder again is not filtered out; both entries are equal and both are
    // stored.
    EXPECT_EQ(tab_.folders()[0], tab_.folders()[1]);
    EXPECT_EQ(*stored(), (nlohmann::json{{"folders", nlohmann::json::array({inboxJSON(), inboxJSON()})}}));
}

TEST_F(ObserveFolders, NothingIsStoredBeforeTheFirstChangeAndTheDialogNeedsAWindow) {
    // This tab has a view but no window around it, so asking for a folder creates no dialog.
    ObserveFoldersTab alone;
    alone.view();
    alone.addFolder(nullptr);
    EXPECT_EQ(alone.folderDialog(), nullptr);
    open();
    EXPECT_TRUE(tab_.folders().empty());
    EXPECT_FALSE(shared().objectForKey(ObserveFoldersTab::kObservedFolders).isValid());
}

TEST_F(ObserveFolders, StoredTextThatDoesNotDecodeLeavesTheListAsItIs) {
    open();
    const std::vector<Folder> before{Folder(QUrl::fromLocalFile(inbox_))};
    struct Case {
        const char* stored;
        bool empties;
    };
    // Broken text, a null or missing list, a wrong type inside an entry and a wrong type for the
    // list or the whole document all leave the list alone. An empty array is a valid list, so it
    // alone empties the tab.
    const Case cases[] = {
        {"not json at all", false},
        {R"({"folders":null})", false},
        {R"({"other":[]})", false},
        {R"({"folders":[{"url":5}]})", false},
        {R"({"folders":"Inbox"})", false},
        {R"([])", false},
        {R"({"folders":[]})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Refilled for each case, so a list emptied by one text cannot decide the result of the
        // next.
        tab_.setFolders(before);
        shared().setString(ObserveFoldersTab::kObservedFolders, c.stored);
        tab_.loadFolders();
        EXPECT_EQ(tab_.folders().empty(), c.empties);
        if (!c.empties) {
            EXPECT_EQ(tab_.folders(), before);
        }
    }
}

TEST_F(ObserveFolders, StoredFoldersLoadWhenTheTabAppearsEvenWithEscapedSlashes) {
    const std::string url = QUrl::fromLocalFile(inbox_).toString(QUrl::FullyEncoded).toStdString();
    // The entry carries an additional key the tab does not know, which must not stop it from
    // loading.
    std::string escaped = R"({"folders":[{"path":")" + inbox_.toStdString() + R"(","url":")" + url +
                          R"(","title":"Inbox","extra":1}]})";
    // Each slash becomes a backslash and a slash, which JSON reads as a plain slash. The search
    // goes on two characters later, past the slash just written; one character later it would find
    // that slash again and never end.
    for (std::size_t at = escaped.find('/'); at != std::string::npos; at = escaped.find('/', at + 2)) {
        escaped.replace(at, 1, "\\/");
    }
    shared().setString(ObserveFoldersTab::kObservedFolders, escaped);
    open();
    ASSERT_EQ(tab_.folders().size(), 1u);
    EXPECT_EQ(tab_.folders()[0].url, QUrl::fromLocalFile(inbox_));
    EXPECT_EQ(tab_.folders()[0].path, inbox_);
}

TEST_F(ObserveFolders, RemovingStoresTheListAfterTheRemovalAlsoWithNothingSelected) {
    const QString other = QDir(base_.path()).filePath("Other");
    ASSERT_TRUE(QDir().mkpath(other));
    vellumo::FolderDetails details;
    details.folders = std::vector<Folder>{Folder(QUrl::fromLocalFile(inbox_)), Folder(QUrl::fromLocalFile(other))};
    // Stored with spaces, so a store of the same list shows as compact text.
    const std::string spaced = nlohmann::json::parse(details.encode()).dump(1);
    shared().setString(ObserveFoldersTab::kObservedFolders, spaced);
    open();
    ASSERT_EQ(tab_.folders().size(), 2u);
    auto* list = tab_.view()->findChild<QListView*>("foldersList");
    ASSERT_NE(list, nullptr);
    // Removing with nothing selected keeps both folders but still stores them: the indented text
    // turns into the compact form that encode() gives.
    list->clearSelection();
    tab_.doRemoveFolder(nullptr);
    EXPECT_EQ(shared().stringForKey(ObserveFoldersTab::kObservedFolders), std::optional<std::string>(details.encode()));
    // Row 0 is the inbox, so the other folder has to be the one that remains.
    list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    tab_.doRemoveFolder(nullptr);
    ASSERT_EQ(tab_.folders().size(), 1u);
    EXPECT_EQ(tab_.folders()[0].title, QString("Other"));
    EXPECT_EQ((*stored())["folders"].size(), 1u);
    EXPECT_EQ((*stored())["folders"][0]["title"], "Other");
}

TEST_F(ObserveFolders, AFolderMadeWithoutAURLHasOnlyAnEmptyPath) {
    const Folder none(std::nullopt);
    // Title and URL are left out of the object altogether, not written as null or empty text.
    EXPECT_EQ(none.toJSON(), (nlohmann::json{{"path", ""}}));
    // Going up and back down and the final dot cancel out, so the path equals the plain inbox path
    // and the title is its last part.
    const Folder dotted(QUrl::fromLocalFile(base_.path() + "/Inbox/../Inbox/./"));
    EXPECT_EQ(dotted.path, inbox_);
    EXPECT_EQ(dotted.title, QString("Inbox"));
}
