/*
 * Follows a document and its file through naming, editing, saving, failed saves and closing with
 * unsaved changes. The fixture plays the user: a test puts panel and close answers into its lists
 * beforehand, then reads the recorded suggestions, alerts and questions. BytesDocument keeps its
 * contents as plain bytes, so what was saved can be compared directly with fileBytes. Most tests
 * make documents themselves; the closing test gets them from the shared DocumentController, as it
 * needs windows and the controller's list.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QUndoStack>
#include <functional>
#include <memory>

#include "DocumentTestSupport.h"
#include "platform/ui/Document.h"
#include "platform/ui/DocumentController.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowController.h"

using documenttest::BytesDocument;
using documenttest::DocumentTest;
using documenttest::edit;
using documenttest::fileBytes;
using documenttest::writeFile;
using platform::Document;

namespace {

// Hidden and system entries count too, so a leftover temporary file with a leading dot would show.
// Sorted by name, so two lists can be compared directly.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

TEST_F(DocumentTest, UntitledDocumentsAreNumberedUntilSaved) {
    auto first = std::make_unique<BytesDocument>();
    auto second = std::make_unique<BytesDocument>();
    auto third = std::make_unique<BytesDocument>();
    EXPECT_EQ(first->displayName(), "Untitled");
    EXPECT_EQ(second->displayName(), "Untitled 2");
    EXPECT_EQ(third->displayName(), "Untitled 3");
    EXPECT_EQ(second->displayName(), "Untitled 2");  // kept
    EXPECT_TRUE(first->filePath().isEmpty());

    // A gone document's number is free again.
    second.reset();
    // The temporary takes the lowest free number, 2, as the plain name and 3 are still in use, and
    // gives it back at the end of the statement.
    EXPECT_EQ(BytesDocument().displayName(), "Untitled 2");

    QSignalSpy renamed(first.get(), &Document::displayNameChanged);
    // The answer must be waiting before the save, since the panel asks for it during the call.
    panelAnswers.push_back(path("Report.pdf"));
    ASSERT_TRUE(first->tryToPerform("saveDocument:", nullptr));
    EXPECT_EQ(renamed.count(), 1);
    EXPECT_EQ(first->displayName(), "Report.pdf");
    EXPECT_EQ(first->filePath(), path("Report.pdf"));
    // The saved one has given its number back.
    EXPECT_EQ(BytesDocument().displayName(), "Untitled");
}

TEST_F(DocumentTest, EditedStateShowsAsTheWindowsModifiedMark) {
    BytesDocument document;
    auto* controller = new platform::WindowController;
    document.addWindowController(controller);
    platform::Window* window = controller->window();
    EXPECT_EQ(window->windowTitle(), "Untitled[*]");
    EXPECT_FALSE(document.isDocumentEdited());
    EXPECT_FALSE(window->isWindowModified());

    QSignalSpy changes(&document, &Document::editedChanged);
    edit(document, "%PDF-1.4 two");
    EXPECT_TRUE(document.isDocumentEdited());
    EXPECT_TRUE(window->isWindowModified());
    // Undoing the one edit leads back to the unedited state, so the mark goes without a save.
    document.undoManager()->undo();
    EXPECT_FALSE(document.isDocumentEdited());
    EXPECT_FALSE(window->isWindowModified());

    // Changes that are not undoable count too.
    document.setEdited(true);
    EXPECT_TRUE(window->isWindowModified());
    document.updateChangeCount(Document::Change::undone);
    EXPECT_FALSE(window->isWindowModified());
    document.updateChangeCount(Document::Change::done);
    // Now both kinds of change are pending, one counted and one on the undo stack, for the save
    // below to clear.
    edit(document, "%PDF-1.4 three");
    // Edit, undo, setEdited, undone and done each turn the state over, which makes five. The last
    // edit finds the document already edited and sends no signal.
    EXPECT_EQ(changes.count(), 5);

    // A save clears both; the title follows the new name.
    panelAnswers.push_back(path("Saved.pdf"));
    ASSERT_TRUE(document.save());
    EXPECT_FALSE(document.isDocumentEdited());
    EXPECT_FALSE(window->isWindowModified());
    EXPECT_EQ(window->windowTitle(), "Saved.pdf[*]");
    EXPECT_EQ(fileBytes(path("Saved.pdf")), "%PDF-1.4 three");
}

TEST_F(DocumentTest, SaveAndSaveAsWriteThroughThePanel) {
    BytesDocument document;
    document.contents = "%PDF-1.4 first";
    // The contents were set directly, past the undo stack, so the change has to be reported by
    // hand.
    document.setEdited(true);

    // Cancelled: nothing written, still edited.
    EXPECT_TRUE(document.tryToPerform("saveDocument:", nullptr));
    ASSERT_EQ(panelSuggestions.size(), 1u);
    EXPECT_EQ(QFileInfo(panelSuggestions[0]).fileName(), "Untitled.pdf");
    EXPECT_TRUE(document.isDocumentEdited());
    EXPECT_TRUE(entries(folder.path()).isEmpty());

    // An untitled document asks where.
    panelAnswers.push_back(path("One.pdf"));
    EXPECT_TRUE(document.tryToPerform("saveDocument:", nullptr));
    EXPECT_EQ(fileBytes(path("One.pdf")), "%PDF-1.4 first");
    EXPECT_FALSE(document.isDocumentEdited());

    // Saved again in place without asking.
    document.contents = "%PDF-1.4 second";
    document.setEdited(true);
    EXPECT_TRUE(document.tryToPerform("saveDocument:", nullptr));
    // Still the two panels from before: the cancelled one and the one that chose One.pdf.
    EXPECT_EQ(panelSuggestions.size(), 2u);
    EXPECT_EQ(fileBytes(path("One.pdf")), "%PDF-1.4 second");

    // Save As asks again, suggesting the current file, and moves the document.
    document.contents = "%PDF-1.4 third";
    panelAnswers.push_back(path("Two.pdf"));
    EXPECT_TRUE(document.tryToPerform("saveDocumentAs:", nullptr));
    ASSERT_EQ(panelSuggestions.size(), 3u);
    EXPECT_EQ(panelSuggestions[2], path("One.pdf"));
    EXPECT_EQ(document.filePath(), path("Two.pdf"));
    EXPECT_EQ(fileBytes(path("Two.pdf")), "%PDF-1.4 third");
    // The old file keeps what the last plain save wrote; Save As leaves it alone.
    EXPECT_EQ(fileBytes(path("One.pdf")), "%PDF-1.4 second");
    // No temporary files left behind.
    EXPECT_EQ(entries(folder.path()), (QStringList{"One.pdf", "Two.pdf"}));
    EXPECT_TRUE(alerts.empty());

    // Both commands stay available although the document has a file and no reported changes.
    platform::UserInterfaceItem save{"saveDocument:", nullptr};
    platform::UserInterfaceItem saveAs{"saveDocumentAs:", nullptr};
    EXPECT_TRUE(document.validateUserInterfaceItem(save));
    EXPECT_TRUE(document.validateUserInterfaceItem(saveAs));
}

// Each case fails as root too: root ignores permissions, so the read-only
// case is the file's own missing write bit, which saving honours.
TEST_F(DocumentTest, AFailedSaveAlertsAndLeavesTheFileAsItWas) {
    struct Case {
        // Also the name of the case's own folder, so the entries of one case do not mix with
        // another's.
        const char* name;
        // Prepares the folder; gives the path to save to and whether the
        // document is already that file (Save) or asks for it (Save As).
        std::function<QString(const QDir&)> prepare;
        bool inPlace;
        bool refuseToWrite = false;
    };
    const std::vector<Case> cases = {
        {"folder under a regular file",
         [](const QDir& dir) {
             // The path leads through a regular file, so no folder can exist there to take the new
             // file.
             writeFile(dir.filePath("plain.txt"), "plain");
             return dir.filePath("plain.txt/sub/Out.pdf");
         },
         false},
        {"read-only file",
         [](const QDir& dir) {
             writeFile(dir.filePath("Locked.pdf"), "%PDF-1.4 original");
             QFile::setPermissions(dir.filePath("Locked.pdf"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
             return dir.filePath("Locked.pdf");
         },
         true},
        {"folder in the way",
         [](const QDir& dir) {
             // A folder already has the name, and a file cannot take its place.
             dir.mkdir("Folder.pdf");
             return dir.filePath("Folder.pdf");
         },
         false},
        {"document without data",
         [](const QDir& dir) {
             // File and folder are fine here; the failure comes from the document, which is told
             // to refuse when asked for its data.
             writeFile(dir.filePath("Kept.pdf"), "%PDF-1.4 original");
             return dir.filePath("Kept.pdf");
         },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        QDir(folder.path()).mkdir(c.name);
        const QDir dir(path(c.name));
        const QString target = c.prepare(dir);
        // Taken after the preparation and before the save, so any difference later is the save's
        // doing. The bytes can be compared even for a target that is missing or a folder, as
        // fileBytes then gives a fixed text.
        const QStringList before = entries(dir.path());
        const QByteArray bytesBefore = fileBytes(target);

        BytesDocument document;
        if (c.inPlace) {
            // Reading makes the document that file, so save writes in place without a panel.
            ASSERT_TRUE(document.readFromPath(target, nullptr));
        }
        document.refuseToWrite = c.refuseToWrite;
        edit(document, "%PDF-1.4 changed");
        // Assigned and not added: a save in place takes no answer, and the unused one must not be
        // left for the next case.
        panelAnswers = {target};
        EXPECT_FALSE(c.inPlace ? document.save() : document.saveAs());

        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].message, "The document “" + QFileInfo(target).fileName() + "” could not be saved.");
        EXPECT_FALSE(alerts[0].information.isEmpty());
        // The change is still unsaved, so the document must go on saying so; otherwise it could be
        // closed without a question.
        EXPECT_TRUE(document.isDocumentEdited());
        EXPECT_EQ(fileBytes(target), bytesBefore);
        EXPECT_EQ(entries(dir.path()), before);
        if (!c.inPlace) {
            // A failed Save As must not tie the document to a file that was never written.
            EXPECT_TRUE(document.filePath().isEmpty());
        }
    }
}

TEST_F(DocumentTest, SavingALinkReplacesItsTarget) {
    writeFile(path("Target.pdf"), "%PDF-1.4 old");
    ASSERT_TRUE(QFile::link(path("Target.pdf"), path("Link.pdf")));
    BytesDocument document;
    ASSERT_TRUE(document.readFromPath(path("Link.pdf"), nullptr));
    EXPECT_EQ(document.contents, "%PDF-1.4 old");
    edit(document, "%PDF-1.4 new");
    // The save has to follow the link. Putting a new file over Link.pdf itself would leave the old
    // bytes in Target.pdf and turn the link into a plain file.
    ASSERT_TRUE(document.save());
    EXPECT_TRUE(QFileInfo(path("Link.pdf")).isSymLink());
    EXPECT_EQ(fileBytes(path("Target.pdf")), "%PDF-1.4 new");
    // The document goes on under the name it was opened by, not the target's.
    EXPECT_EQ(document.filePath(), path("Link.pdf"));
}

TEST_F(DocumentTest, SavingKeepsTheFilesPermissions) {
    // The modes differ in the group, other and execute bits, so no single default for new files
    // could pass all four. The owner may write in each, so the next round can write the file
    // again.
    for (mode_t mode : {0600, 0640, 0604, 0755}) {
        SCOPED_TRACE(mode);
        writeFile(path("Mode.pdf"), "%PDF-1.4 old");
        ASSERT_EQ(::chmod(QFile::encodeName(path("Mode.pdf")).constData(), mode), 0);
        BytesDocument document;
        ASSERT_TRUE(document.readFromPath(path("Mode.pdf"), nullptr));
        edit(document, "%PDF-1.4 new");
        ASSERT_TRUE(document.save());
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path("Mode.pdf")).constData(), &info), 0);
        // The mask drops the file type bits: a regular file with 0640 has st_mode 0100640, and
        // 0640 is left.
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_EQ(fileBytes(path("Mode.pdf")), "%PDF-1.4 new");
    }
}

TEST_F(DocumentTest, ClosingAnEditedDocumentAsksWhatToDo) {
    using Answer = Document::CloseAnswer;
    struct Case {
        const char* name;
        Answer answer;
        // Decides how the document is made: opened from Doc.pdf with the original bytes, or
        // untitled with no file.
        bool titled;                // has a file already
        bool panelAnswers = false;  // an untitled one's Save As panel chooses a file
        bool closes;
        // What fileBytes gives for Doc.pdf after the close; "<unreadable>" stands for no file
        // there.
        QByteArray onDisk;
    };
    const std::vector<Case> cases = {
        {"save", Answer::save, true, false, true, "%PDF-1.4 changed"},
        {"save untitled", Answer::save, false, true, true, "%PDF-1.4 changed"},
        {"save untitled, panel cancelled", Answer::save, false, false, false, "<unreadable>"},
        {"don't save", Answer::dontSave, true, false, true, "%PDF-1.4 original"},
        {"cancel", Answer::cancel, true, false, false, "%PDF-1.4 original"},
    };
    auto* documents = platform::DocumentController::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closeQuestions.clear();
        // Clears away the file of the round before, so an untitled case starts without one.
        QFile::remove(path("Doc.pdf"));
        Document* opened = nullptr;
        if (c.titled) {
            writeFile(path("Doc.pdf"), "%PDF-1.4 original");
            opened = documents->openDocument(path("Doc.pdf"), true);
        } else {
            opened = documents->openUntitledDocument(true);
        }
        ASSERT_NE(opened, nullptr);
        auto* document = static_cast<BytesDocument*>(opened);
        // Taken before the close, as saving an untitled document renames it to Doc.pdf while the
        // question used the old name.
        const QString name = document->displayName();
        edit(*document, "%PDF-1.4 changed");
        // Without an answer the panel is cancelled. Then nothing is saved, so the close is called
        // off as well, even though the user chose to save.
        if (c.panelAnswers) panelAnswers = {path("Doc.pdf")};
        closeAnswers = {c.answer};

        // Through the window's close, as the user closes it.
        platform::Window* window = document->windowControllers().at(0)->window();
        ASSERT_TRUE(window->isVisible());
        // QWidget::close gives false when the window refuses to close, so a cancel by the user
        // shows in the result.
        EXPECT_EQ(window->close(), c.closes);
        EXPECT_EQ(closeQuestions, std::vector<QString>{name});
        EXPECT_EQ(documents->containsDocument(document), !c.closes);
        EXPECT_EQ(window->isVisible(), !c.closes);
        EXPECT_EQ(fileBytes(path("Doc.pdf")), c.onDisk);
        if (!c.closes) {
            EXPECT_TRUE(document->isDocumentEdited());
            // The same through the document, answered this time.
            closeAnswers = {Answer::dontSave};
            // Also clears the document away, so the next case starts with none open.
            EXPECT_TRUE(document->close());
            EXPECT_FALSE(documents->containsDocument(document));
        }
        // Deletes wait until here because the checks above still use the document and window
        // pointers after a close.
        documenttest::flushDeletes();
    }
    // A cancelled panel or close is the user's choice and not a failure, so none of the cases may
    // raise an alert.
    EXPECT_TRUE(alerts.empty());

    // A document that is not edited closes without a question.
    closeQuestions.clear();
    Document* clean = documents->openUntitledDocument(true);
    EXPECT_TRUE(clean->windowControllers().at(0)->window()->close());
    EXPECT_TRUE(closeQuestions.empty());
    // An empty list also shows that every case above cleaned up its document.
    EXPECT_TRUE(documents->documents().empty());
}
