/*
 * Checks how window controllers, their windows and the owning document act together: the window is
 * made on first request and then kept, closing a window takes its controller out of the document,
 * and closing the last one closes the document too. The document fixture supplies the answers to
 * the close question through closeAnswers and records the questions in closeQuestions. Objects
 * expected to go away are watched through QPointer and checked after flushDeletes.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>

#include "DocumentTestSupport.h"
#include "platform/ui/Document.h"
#include "platform/ui/DocumentController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowController.h"

using documenttest::BytesDocument;
using documenttest::DocumentTest;
using documenttest::edit;

// The same panels, alerts and folder as the document tests.
using WindowControllerTest = DocumentTest;

namespace {

// Counts the two loading hooks, so a test can tell when the window is made and that it is made
// once.
class CountingController : public platform::WindowController {
public:
    int loads = 0;
    int didLoads = 0;
    QString windowNibName() const override { return "DocumentWindow"; }
    // The document name "Untitled" becomes "Untitled – Test"; the window title then ends in "[*]",
    // Qt's placeholder for the modified mark.
    QString windowTitleForDocumentDisplayName(const QString& name) const override { return name + " – Test"; }

protected:
    platform::Window* loadWindow() override {
        ++loads;
        return new platform::Window;
    }
    void windowDidLoad() override { ++didLoads; }
};

class Content : public platform::ViewController {
protected:
    QWidget* loadView() override { return new QLabel("content"); }
};

}  // namespace

TEST_F(WindowControllerTest, AWindowControllerMakesItsWindowOnce) {
    BytesDocument document;
    Content content;
    auto* controller = new CountingController;
    controller->setContentViewController(&content);
    EXPECT_FALSE(controller->isWindowLoaded());
    document.addWindowController(controller);
    document.addWindowController(controller);  // twice changes nothing
    EXPECT_EQ(document.windowControllers(), std::vector<platform::WindowController*>{controller});
    EXPECT_EQ(controller->document(), &document);
    // Attaching the controller and giving it content must not load the window; the window() call
    // below does.
    EXPECT_EQ(controller->loads, 0);

    platform::Window* window = controller->window();
    EXPECT_EQ(controller->window(), window);
    controller->showWindow(nullptr);
    EXPECT_EQ(controller->loads, 1);
    EXPECT_EQ(controller->didLoads, 1);
    EXPECT_EQ(window->objectName(), "DocumentWindow");
    EXPECT_EQ(window->windowController(), controller);
    EXPECT_EQ(window->document(), &document);
    EXPECT_EQ(window->contentViewController(), &content);
    EXPECT_EQ(window->centralWidget(), content.view());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Untitled – Test[*]");
    // content is declared after document and so is destroyed before it. Detaching it here keeps
    // the window from pointing at a dead view controller.
    window->setContentViewController(nullptr);
}

TEST_F(WindowControllerTest, TheDocumentClosesWithItsLastWindow) {
    auto* documents = platform::DocumentController::shared();
    QPointer<platform::Document> document = documents->openUntitledDocument(true);
    auto* second = new platform::WindowController;
    document->addWindowController(second);
    second->showWindow(nullptr);
    QPointer<platform::WindowController> first = document->windowControllers().at(0);
    // The edit comes before both closes, so the first close stays silent because another window
    // remains, not because the document is unchanged.
    edit(*static_cast<BytesDocument*>(document.data()), "%PDF-1.4 changed");

    // One of two windows closes without a question; the document stays.
    EXPECT_TRUE(first->window()->close());
    EXPECT_TRUE(closeQuestions.empty());
    EXPECT_EQ(document->windowControllers(), std::vector<platform::WindowController*>{second});
    documenttest::flushDeletes();
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(document.isNull());

    // The last one asks and takes the document with it.
    closeAnswers = {platform::Document::CloseAnswer::dontSave};
    EXPECT_TRUE(second->window()->close());
    // The count covers both closes: none for the first window, one for the second.
    EXPECT_EQ(closeQuestions.size(), 1u);
    EXPECT_TRUE(documents->documents().empty());
    documenttest::flushDeletes();
    EXPECT_TRUE(document.isNull());
}

TEST_F(WindowControllerTest, PerformCloseClosesTheWindow) {
    auto* documents = platform::DocumentController::shared();
    platform::Document* document = documents->openUntitledDocument(true);
    platform::WindowController* controller = document->windowControllers().at(0);
    // The action travels by name, and true means that something handled it. The document is
    // unedited, so no close answer is queued.
    EXPECT_TRUE(controller->tryToPerform("performClose:", nullptr));
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_TRUE(documents->documents().empty());
}
