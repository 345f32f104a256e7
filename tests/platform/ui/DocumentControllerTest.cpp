/*
 * Checks how the shared document controller opens files and untitled documents, keeps track of the
 * current one and closes them all. Documents enter its list when opened and leave it when closed,
 * and a test follows them through that list and through the window of their first window
 * controller. Alerts, questions and prepared answers come from the fixture's lists. A window
 * becomes active through the event loop, so the loop is spun before the current document is
 * checked.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include "DocumentTestSupport.h"
#include "support/EventLoop.h"
#include "platform/ui/Document.h"
#include "platform/ui/DocumentController.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowController.h"

using documenttest::BytesDocument;
using documenttest::DocumentTest;
using documenttest::edit;
using documenttest::writeFile;
using platform::Document;

// The same panels, alerts and folder as the document tests.
using DocumentControllerTest = DocumentTest;
using platform::DocumentController;

namespace {

// Needs a document opened with a window; one opened without has no window controller to take.
platform::Window* windowOf(Document* document) { return document->windowControllers().at(0)->window(); }

// Searches the application's widgets and not the controller's list, so it would also find a window
// whose document has already left the list.
bool anyDocumentWindowShown() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<platform::Window*>(widget) != nullptr && widget->isVisible()) return true;
    }
    return false;
}

}  // namespace

TEST_F(DocumentControllerTest, OpeningAFileTwiceBringsItsWindowForward) {
    auto* documents = DocumentController::shared();
    writeFile(path("A.pdf"), "%PDF-1.4 a");
    writeFile(path("B.pdf"), "%PDF-1.4 b");
    Document* a = documents->openDocument(path("A.pdf"), true);
    ASSERT_NE(a, nullptr);
    // The cast relies on the controller making BytesDocument here; the untitled test below checks
    // that with a dynamic_cast.
    EXPECT_EQ(static_cast<BytesDocument*>(a)->contents, "%PDF-1.4 a");
    EXPECT_EQ(a->displayName(), "A.pdf");
    // Qt puts the modified mark where [*] stands, and windowTitle gives the text with the
    // placeholder still in it.
    EXPECT_EQ(windowOf(a)->windowTitle(), "A.pdf[*]");
    EXPECT_EQ(windowOf(a)->document(), a);
    Document* b = documents->openDocument(path("B.pdf"), true);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(testsupport::spinUntil([&] { return QApplication::activeWindow() == windowOf(b); }));
    EXPECT_EQ(documents->currentDocument(), b);

    // By another spelling of the same path too.
    Document* again = documents->openDocument(folder.path() + "/./A.pdf", true);
    EXPECT_EQ(again, a);
    // One read and, below, one window controller: the second open neither loaded the file again
    // nor made another window. The list also keeps its order.
    EXPECT_EQ(static_cast<BytesDocument*>(a)->reads, 1);
    EXPECT_EQ(documents->documents(), (std::vector<Document*>{a, b}));
    EXPECT_EQ(a->windowControllers().size(), 1u);
    ASSERT_TRUE(testsupport::spinUntil([&] { return QApplication::activeWindow() == windowOf(a); }));
    EXPECT_EQ(documents->currentDocument(), a);
    EXPECT_EQ(documents->documentForPath(path("B.pdf")), b);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(DocumentControllerTest, AFailedOpenAlertsAndMakesNoWindow) {
    auto* documents = DocumentController::shared();
    writeFile(path("Broken.pdf"), "broken bytes");
    struct Case {
        QString file, reason;
    };
    // One file is there but refused by the document, the other is not there at all. Both reasons
    // must reach the caller's error and the alert alike.
    for (const Case& c : {Case{"Broken.pdf", "Not a PDF."}, Case{"Missing.pdf", "The file doesn’t exist."}}) {
        SCOPED_TRACE(c.file.toStdString());
        // Cleared for each case, so that the count of one below belongs to this file alone.
        alerts.clear();
        QString error;
        EXPECT_EQ(documents->openDocument(path(c.file), true, &error), nullptr);
        EXPECT_EQ(error, c.reason);
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].message, "The document “" + c.file + "” could not be opened.");
        EXPECT_EQ(alerts[0].information, c.reason);
        EXPECT_TRUE(documents->documents().empty());
        EXPECT_FALSE(anyDocumentWindowShown());
    }
}

TEST_F(DocumentControllerTest, UntitledDocumentsOpenWithAWindow) {
    auto* documents = DocumentController::shared();
    Document* shown = documents->openUntitledDocument(true);
    Document* hidden = documents->openUntitledDocument(false);
    ASSERT_EQ(shown->windowControllers().size(), 1u);
    EXPECT_TRUE(windowOf(shown)->isVisible());
    EXPECT_EQ(windowOf(shown)->windowTitle(), "Untitled[*]");
    EXPECT_TRUE(hidden->windowControllers().empty());
    // A document without a window still takes a number while the first one is open.
    EXPECT_EQ(hidden->displayName(), "Untitled 2");
    EXPECT_NE(dynamic_cast<BytesDocument*>(shown), nullptr);  // made by the factory
}

TEST_F(DocumentControllerTest, ClosingAllDocumentsStopsAtCancel) {
    using Answer = Document::CloseAnswer;
    auto* documents = DocumentController::shared();
    // A QPointer turns null when its object is deleted, so the end of the test can ask whether the
    // documents are gone.
    QPointer<Document> clean = documents->openUntitledDocument(true);
    QPointer<Document> first = documents->openUntitledDocument(true);
    QPointer<Document> second = documents->openUntitledDocument(true);
    edit(*static_cast<BytesDocument*>(first.data()), "%PDF-1.4 one");
    edit(*static_cast<BytesDocument*>(second.data()), "%PDF-1.4 two");

    // The unedited document closes without a question, the first edited one asks and is cancelled,
    // and the second is never asked. So one question is noted and two documents stay.
    closeAnswers = {Answer::cancel};
    EXPECT_FALSE(documents->closeAllDocuments());
    EXPECT_EQ(closeQuestions, std::vector<QString>{"Untitled 2"});
    EXPECT_EQ(documents->documents(), (std::vector<Document*>{first, second}));
    EXPECT_TRUE(windowOf(first)->isVisible());

    closeQuestions.clear();
    closeAnswers = {Answer::dontSave, Answer::dontSave};
    EXPECT_TRUE(documents->closeAllDocuments());
    // The names stay 2 and 3 although the plain "Untitled" has been free since the first round.
    EXPECT_EQ(closeQuestions, (std::vector<QString>{"Untitled 2", "Untitled 3"}));
    EXPECT_TRUE(documents->documents().empty());
    EXPECT_FALSE(anyDocumentWindowShown());
    // Runs the pending deletes before the pointers are checked for null.
    documenttest::flushDeletes();
    EXPECT_TRUE(clean.isNull());
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second.isNull());
}
