/*
 * Checks how a command, named by a selector such as "doA:", finds the responder that carries it
 * out, and how toolbar and menu items are enabled through the same search. Helper responders write
 * to a log or list, and the tests hang them on a Window as content controller, window controller,
 * document or supplemental target, or make one the application delegate. Selectors are then sent
 * or items validated, and the log shows who answered and in what order. Drops on a window and undo
 * through a document are covered as well. The delegate is shared by the whole process, so it must
 * not stay set after a test.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QUndoCommand>
#include <QUndoStack>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ActionRouter.h"
#include "platform/ui/Document.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

using platform::ActionRouter;

namespace {

// Answers the given selectors, noting who got each command.
class Named : public platform::Responder {
public:
    Named(std::string name, std::vector<std::string>& log, const std::vector<std::string>& selectors)
        : name_(std::move(name)) {
        for (const auto& selector : selectors) {
            // The selector is copied, as the handler runs long after the loop. The log is held by
            // reference and must outlive the responder's use, so the tests declare it first.
            addAction(selector, [this, &log, selector](QObject*) { log.push_back(name_ + " " + selector); });
        }
    }
    // The answer to validation. A test flips it to show that an item with a target can still be
    // disabled.
    bool enabled = true;
    bool validateUserInterfaceItem(const platform::UserInterfaceItem&) override { return enabled; }

private:
    std::string name_;
};

// The view controller counterpart of Named, with the same log entries. Its view holds a line edit
// that can take the focus, which the focus check needs.
class NamedController : public platform::ViewController {
public:
    NamedController(std::string name, std::vector<std::string>& log, const std::vector<std::string>& selectors)
        : name_(std::move(name)) {
        for (const auto& selector : selectors) {
            addAction(selector, [this, &log, selector](QObject*) { log.push_back(name_ + " " + selector); });
        }
    }

protected:
    QWidget* loadView() override {
        auto* root = new QWidget;
        auto* edit = new QLineEdit(root);
        edit->setObjectName("edit");
        return root;
    }

private:
    std::string name_;
};

}  // namespace

// The selectors overlap on purpose, so the receiver shows who comes first: doC: is answered by
// both the content and the window controller, and the content gets it.
TEST(ActionRouter, CommandsTravelTheChainInOrder) {
    std::vector<std::string> log;
    platform::Window window;
    NamedController content("content", log, {"doA:", "doB:", "doC:"});
    NamedController side("side", log, {"doA:", "doB:"});
    Named windowController("windowController", log, {"doA:", "doB:", "doC:", "doD:"});
    Named document("document", log, {"doE:"});
    Named delegate("delegate", log, {"doA:", "doF:"});
    window.setContentViewController(&content);
    window.setWindowController(&windowController);
    window.setDocument(&document);
    ActionRouter::setApplicationDelegate(&delegate);
    window.show();

    // A supplemental target counts only while it is shown in a window.
    window.registerSupplementalTarget(&side);
    // The side controller answers doA: too, but its view is not in the window yet, so the content
    // gets this one.
    EXPECT_TRUE(ActionRouter::sendAction("doA:", nullptr, &window));
    side.view()->setParent(content.view());
    side.view()->show();
    window.registerSupplementalTarget(&side);  // twice changes nothing
    EXPECT_EQ(window.supplementalTargets().size(), 1u);
    // With side shown, doA: goes to it ahead of the content. Side has no doC:, so that falls to
    // the content; doD: passes both and reaches the window controller, doE: the document and doF:
    // the delegate.
    for (const char* selector : {"doA:", "doC:", "doD:", "doE:", "doF:"}) {
        EXPECT_TRUE(ActionRouter::sendAction(selector, nullptr, &window)) << selector;
    }
    // A selector without a taker gives false and adds no log entry, so the log holds six: one from
    // before side was shown and five from the loop.
    EXPECT_FALSE(ActionRouter::sendAction("doNothing:", nullptr, &window));
    EXPECT_EQ(log, (std::vector<std::string>{"content doA:", "side doA:", "content doC:", "windowController doD:",
                                             "document doE:", "delegate doF:"}));

    // The focus widget's controller comes first.
    log.clear();
    window.activateWindow();
    QLineEdit* contentEdit = nullptr;
    // Side's view now lies inside the content's, so the recursive search finds two edits of the
    // same name. The one outside side's view is the content's own.
    for (auto* edit : content.view()->findChildren<QLineEdit*>("edit")) {
        if (!side.view()->isAncestorOf(edit)) contentEdit = edit;
    }
    ASSERT_NE(contentEdit, nullptr);
    contentEdit->setFocus();
    // Asked of the window, focusWidget tells which child would have the focus, so this holds even
    // if the window was not activated.
    ASSERT_EQ(window.focusWidget(), contentEdit);
    // Side is still registered and answers doA: as well, yet the focused content now wins.
    EXPECT_TRUE(ActionRouter::sendAction("doA:", nullptr, &window));
    EXPECT_EQ(log, std::vector<std::string>{"content doA:"});
    EXPECT_EQ(ActionRouter::chain(&window).front(), &content);
    window.unregisterSupplementalTarget(&side);
    EXPECT_TRUE(window.supplementalTargets().empty());
    // The delegate is cleared for the tests that follow. A Qt parent deletes its child widgets, so
    // side's view is taken out of the content's view and stays with its own controller.
    ActionRouter::setApplicationDelegate(nullptr);
    side.view()->setParent(nullptr);
    window.setContentViewController(nullptr);
}

TEST(ActionRouter, GoneTargetsDropOut) {
    std::vector<std::string> log;
    platform::Window window;
    // Held by pointer so that it can be destroyed while the window and the router still know it.
    auto side = std::make_unique<Named>("side", log, std::vector<std::string>{"doA:"});
    window.registerSupplementalTarget(side.get());
    ActionRouter::setApplicationDelegate(side.get());
    side.reset();
    // Registering does not keep a target alive, and a dead one vanishes from both places without
    // an unregister call.
    EXPECT_TRUE(window.supplementalTargets().empty());
    EXPECT_EQ(ActionRouter::applicationDelegate(), nullptr);
    EXPECT_FALSE(ActionRouter::sendAction("doA:", nullptr, &window));
}

TEST(ActionRouter, ToolbarItemsFollowTheirTargets) {
    std::vector<std::string> log;
    platform::Window window;
    Named document("document", log, {"doOCR:"});
    window.setDocument(&document);
    platform::Toolbar* toolbar = window.toolbar();
    EXPECT_EQ(window.toolbar(), toolbar);
    QAction* answered = toolbar->addAction("OCR");
    // Connect names the selector and also sends it when the item is triggered, as the end of this
    // test shows. Where an item is just validated, setSelector is enough.
    ActionRouter::connect(answered, "doOCR:", &window);
    QAction* unanswered = toolbar->addAction("Print");
    ActionRouter::connect(unanswered, "doPrint:", &window);
    QAction* plain = toolbar->addAction("Plain");
    // Disabled at first, so that validation has something to change: this item must turn on, while
    // the hidden one below must stay off.
    plain->setEnabled(false);
    QAction* invisible = toolbar->addAction("Hidden");
    ActionRouter::setSelector(invisible, "doOCR:");
    invisible->setEnabled(false);
    invisible->setVisible(false);

    toolbar->validateVisibleItems();
    EXPECT_TRUE(answered->isEnabled());
    EXPECT_FALSE(unanswered->isEnabled());
    EXPECT_TRUE(plain->isEnabled());  // an item with no action is enabled
    EXPECT_FALSE(invisible->isEnabled());  // not visible: not validated

    // The document still answers doOCR:, but its refusal in validation is enough to disable the
    // item.
    document.enabled = false;
    toolbar->validateVisibleItems();
    EXPECT_FALSE(answered->isEnabled());
    // Two passes so far, so the count goes up by one a pass, not by one an item.
    EXPECT_EQ(toolbar->validationCount(), 2);

    // A disabled QAction does nothing on trigger, so the item has to be validated back to enabled
    // first.
    document.enabled = true;
    toolbar->validateVisibleItems();
    answered->trigger();
    EXPECT_EQ(log, std::vector<std::string>{"document doOCR:"});

    QMenu menu;
    QAction* item = menu.addAction("Print");
    ActionRouter::setSelector(item, "doPrint:");
    ActionRouter::validateWhenShown(&menu, &window);
    // Sends the signal by name, so validation runs without a popup opening. A new action is
    // enabled by default, so the disabled state comes from that validation.
    QMetaObject::invokeMethod(&menu, "aboutToShow");
    EXPECT_FALSE(item->isEnabled());
}

namespace {

// Gives the test a say in the drag hooks: refuse turns away even a registered type, and dropped
// keeps what was performed.
class DropWindow : public platform::Window {
public:
    std::vector<QByteArray> dropped;
    bool refuse = false;

protected:
    DragOperation draggingEntered(const QMimeData*) override { return refuse ? DragOperation::none : DragOperation::copy; }
    bool performDragOperation(const QMimeData* data) override {
        // QMimeData gives empty bytes for a type it does not carry, so a text drop that got this
        // far would show as an empty entry.
        dropped.push_back(data->data("application/pdf"));
        return true;
    }
};

}  // namespace

TEST(Window, DropsOfRegisteredTypesOnly) {
    DropWindow window;
    EXPECT_FALSE(window.acceptDrops());
    window.registerForDraggedTypes({"application/pdf", "image/png"});
    EXPECT_TRUE(window.acceptDrops());
    EXPECT_EQ(window.registeredDraggedTypes(), (QStringList{"application/pdf", "image/png"}));

    auto enter = [&](const QMimeData& data) {
        QDragEnterEvent event(QPoint(1, 1), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        // sendEvent handles the event before it returns, so whether it was accepted can be read at
        // once.
        QCoreApplication::sendEvent(&window, &event);
        return event.isAccepted();
    };
    QMimeData pdf;
    pdf.setData("application/pdf", "%PDF-1.4");
    QMimeData text;
    text.setText("hello");
    EXPECT_TRUE(enter(pdf));
    EXPECT_FALSE(enter(text));
    // A registered type is needed but not enough: the window's own answer can still refuse the
    // drag.
    window.refuse = true;
    EXPECT_FALSE(enter(pdf));

    // Refuse is still set, yet the PDF is taken: the drop does not hang on the answer given for
    // the entering drag.
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &pdf, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    EXPECT_TRUE(drop.isAccepted());
    QDropEvent other(QPointF(1, 1), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &other);
    // A single entry shows that the text drop never reached performDragOperation.
    EXPECT_EQ(window.dropped, std::vector<QByteArray>{"%PDF-1.4"});

    window.unregisterDraggedTypes();
    EXPECT_FALSE(window.acceptDrops());
}

namespace {

// Notes which validation each item was asked of; menu items get a check mark.
class Checking : public platform::Responder {
public:
    std::vector<std::string> asked;
    bool checked = true;
    // The handler is empty because these tests validate the command and never send it; having it
    // makes this responder the target.
    Checking() { addAction("toggleGrid:", [](QObject*) {}); }
    bool validateUserInterfaceItem(const platform::UserInterfaceItem& item) override {
        asked.push_back("item " + item.action);
        return true;
    }
    bool validateMenuItem(const platform::UserInterfaceItem& item) override {
        asked.push_back("menu " + item.action);
        // A QAction can be checked just when it is checkable, so this comes before setChecked.
        item.qaction->setCheckable(true);
        item.qaction->setChecked(checked);
        return true;
    }
};

// Counts itself in and out: the value is one higher while the command is done and back where it
// was once undone.
class Undoable : public QUndoCommand {
public:
    explicit Undoable(int& value) : value_(value) {}
    void redo() override { ++value_; }
    void undo() override { --value_; }

private:
    int& value_;
};

}  // namespace

TEST(ActionRouter, MenuItemsAreValidatedAsMenuItems) {
    platform::Window window;
    Checking document;
    window.setDocument(&document);

    QMenu menu;
    QAction* inMenu = menu.addAction("Grid");
    ActionRouter::setSelector(inMenu, "toggleGrid:");
    ActionRouter::validateWhenShown(&menu, &window);
    QMetaObject::invokeMethod(&menu, "aboutToShow");
    EXPECT_TRUE(inMenu->isChecked());
    // The mark is set anew at every validation, so the changed answer shows after the next one.
    document.checked = false;
    EXPECT_TRUE(ActionRouter::validate(inMenu, &window));  // it lives in a menu
    EXPECT_FALSE(inMenu->isChecked());

    QAction* onToolbar = window.toolbar()->addAction("Grid");
    ActionRouter::setSelector(onToolbar, "toggleGrid:");
    window.toolbar()->validateVisibleItems();
    // The same selector on a toolbar is asked as a plain item, so nothing made this action
    // checkable.
    EXPECT_FALSE(onToolbar->isCheckable());
    // In order: the menu about to show, the direct validate, and the toolbar pass.
    EXPECT_EQ(document.asked, (std::vector<std::string>{"menu toggleGrid:", "menu toggleGrid:", "item toggleGrid:"}));

    // The base answers a menu item as any other item.
    std::vector<std::string> log;
    // Named overrides just validateUserInterfaceItem, so its refusal can reach a menu item in no
    // other way than through the base's validateMenuItem.
    Named plain("plain", log, {"toggleGrid:"});
    plain.enabled = false;
    window.setDocument(&plain);
    EXPECT_FALSE(ActionRouter::validateMenuItem(inMenu, &window));
    EXPECT_FALSE(inMenu->isEnabled());
}

TEST(ActionRouter, UndoAndRedoReachTheDocument) {
    platform::Window window;
    platform::Document document;
    window.setDocument(&document);
    int value = 0;
    // Pushing runs redo at once, as QUndoStack does, which is why the value is already 1. The
    // stack owns the command from here on.
    document.undoManager()->push(new Undoable(value));
    ASSERT_EQ(value, 1);

    QMenu edit;
    QAction* undo = edit.addAction("Undo");
    QAction* redo = edit.addAction("Redo");
    ActionRouter::connect(undo, "undo:", &window);
    ActionRouter::connect(redo, "redo:", &window);
    // The menu is never shown in this test, so its items are validated by hand after each change
    // of the undo state.
    auto validate = [&] {
        ActionRouter::validateMenuItem(undo, &window);
        ActionRouter::validateMenuItem(redo, &window);
    };
    validate();
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());

    // Takes the value from 1 to 0 and leaves nothing more to undo, so the two items swap their
    // states at the next validation.
    undo->trigger();
    EXPECT_EQ(value, 0);
    validate();
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(redo->isEnabled());

    // Sent without a menu item: the selector and the window are enough to find the document.
    EXPECT_TRUE(ActionRouter::sendAction("redo:", nullptr, &window));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(ActionRouter::targetForAction("saveDocument:", &window), &document);
}
