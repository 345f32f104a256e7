/*
 * Checks that one call to localize() translates a whole tree of widgets, menus and actions in
 * place, with the English texts doubling as lookup keys. The fixture makes the test strings
 * available and fixes the language to English, so the results don't depend on the machine's
 * settings. One test builds a window with many kinds of controls and localises it twice; the other
 * passes a menu and an action directly.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>
#include <mutex>

#include "platform/core/Bundle.h"
#include "platform/ui/Localize.h"

namespace {

class Localize : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Suite set-up runs again when the tests are repeated in one process, and the flag keeps
        // the resource root from being added twice. The language is set each time.
        static std::once_flag once;
        std::call_once(once, [] { platform::Bundle::main().addResourceRoot(":/test-strings"); });
        platform::Bundle::main().setPreferredLanguages({"en"});
    }
};

}  // namespace

TEST_F(Localize, AWholeWindowIsLocalisedFromTheTable) {
    QMainWindow window;
    window.setWindowTitle("Window");
    QMenu* file = window.menuBar()->addMenu("File");
    QAction* open = file->addAction("Open...");
    file->addSeparator();
    QMenu* recent = file->addMenu("Recent");
    QAction* clear = recent->addAction("Clear");
    QAction* missing = recent->addAction("Not in the table...");

    QToolBar* toolbar = window.addToolBar("Tools");
    QAction* run = toolbar->addAction("Run");
    run->setToolTip("Run tip");
    // The window owns this action; adding it to the menu and the toolbar only lists it there.
    QAction* chain = new QAction("Chain", &window);
    file->addAction(chain);
    toolbar->addAction(chain);  // reached twice, localised once

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    auto* label = new QLabel("Hello");
    auto* named = new QLabel("Some text");
    named->setObjectName("named.label");
    auto* push = new QPushButton("Push");
    push->setToolTip("Push tip");
    // setMenu() does not take ownership, so the button is made the parent here.
    auto* pushMenu = new QMenu(push);
    QAction* pushItem = pushMenu->addAction("Clear");
    push->setMenu(pushMenu);
    auto* icon = new QToolButton;
    icon->setText("Push");
    // The icon-only style is what sets this button apart: "Push" has a translation, as the push
    // button shows, but here only the tool tip is expected to change.
    icon->setToolButtonStyle(Qt::ToolButtonIconOnly);
    icon->setToolTip("Icon tip");
    auto* check = new QCheckBox("Check");
    auto* edit = new QLineEdit;
    edit->setPlaceholderText("Type here");
    edit->setToolTip("Name tip");
    auto* combo = new QComboBox;
    combo->addItems({"First", "Second", "Not in the table"});
    combo->setPlaceholderText("Pick one");
    auto* group = new QGroupBox("Group");
    // Reached through its parent alone, as the group has no layout; this covers the walk into
    // nested children.
    auto* inside = new QLabel("Inside", group);
    auto* tabs = new QTabWidget;
    // A tab has a title, a tool tip and a page, and each is checked separately below, including
    // the text of the label used as the page.
    tabs->addTab(new QLabel("Hello"), "Tab A");
    tabs->setTabToolTip(0, "Tab A tip");
    tabs->addTab(new QWidget, "Tab B");
    auto* tree = new QTreeWidget;
    tree->setHeaderLabels({"Column", "Not in the table"});
    auto* empty = new QLabel("");
    // The list type is spelled out because the pointers have different classes and no common type
    // would be deduced. Adding them to the layout makes them children of the central widget, so
    // the window reaches and finally deletes them.
    for (QWidget* w : std::initializer_list<QWidget*>{label, named, push, icon, check, edit, combo, group, tabs, tree, empty}) {
        layout->addWidget(w);
    }
    window.setCentralWidget(central);

    platform::localize(&window, "UiTest");

    EXPECT_EQ(window.windowTitle(), "Main Window");
    EXPECT_EQ(file->title(), "Files");
    EXPECT_EQ(open->text(), "Open a File…");
    EXPECT_EQ(recent->title(), "Recent Files");
    EXPECT_EQ(clear->text(), "Clear List");
    EXPECT_EQ(missing->text(), "Not in the table...");  // a missing entry shows its key
    EXPECT_EQ(toolbar->windowTitle(), "Tool Bar");
    EXPECT_EQ(run->text(), "Run Now");
    EXPECT_EQ(run->toolTip(), "Runs it now");
    EXPECT_EQ(chain->text(), "Chain step");
    EXPECT_EQ(label->text(), "Hello, world");
    EXPECT_EQ(named->text(), "Named translation");
    EXPECT_EQ(push->text(), "Press");
    EXPECT_EQ(push->toolTip(), "Press here");
    EXPECT_EQ(pushItem->text(), "Clear List");
    EXPECT_EQ(icon->text(), "Push");  // image only: its title stays
    EXPECT_EQ(icon->toolTip(), "Just an icon");
    EXPECT_EQ(check->text(), "Tick");
    EXPECT_EQ(edit->placeholderText(), "Type something here");
    EXPECT_EQ(edit->toolTip(), "Your name");
    EXPECT_EQ(combo->itemText(0), "First item");
    EXPECT_EQ(combo->itemText(1), "Second item");
    // Entries are looked up one by one: a missing one keeps its text and does not stop its
    // neighbours from being translated. The tree's header columns behave the same way.
    EXPECT_EQ(combo->itemText(2), "Not in the table");
    EXPECT_EQ(combo->placeholderText(), "Choose one");
    EXPECT_EQ(group->title(), "Options");
    EXPECT_EQ(inside->text(), "Inside the group");
    EXPECT_EQ(tabs->tabText(0), "General");
    EXPECT_EQ(tabs->tabToolTip(0), "General settings");
    EXPECT_EQ(tabs->tabText(1), "Advanced");
    EXPECT_EQ(static_cast<QLabel*>(tabs->widget(0))->text(), "Hello, world");
    EXPECT_EQ(tree->headerItem()->text(0), "Name");
    EXPECT_EQ(tree->headerItem()->text(1), "Not in the table");
    EXPECT_EQ(empty->text(), "");

    // Localising again looks the translations up as keys.
    platform::localize(&window, "UiTest");
    // The table leads from "Chain" to "Chain step" and from there to "Chain end". The first call
    // had to stop at "Chain step", so translating the shared action once for the menu and again
    // for the toolbar would have shown up as "Chain end" already then.
    EXPECT_EQ(chain->text(), "Chain end");
    // "Hello, world" leads to no other text, so a second pass leaves it alone.
    EXPECT_EQ(label->text(), "Hello, world");
}

// The root can be a menu without a window, and its own title is translated along with its
// submenus.
TEST_F(Localize, MenusAndActionsOnTheirOwn) {
    QMenu menu("File");
    QAction* open = menu.addAction("Open...");
    QMenu* sub = menu.addMenu("Recent");
    QAction* clear = sub->addAction("Clear");
    platform::localize(&menu, "UiTest");
    EXPECT_EQ(menu.title(), "Files");
    EXPECT_EQ(open->text(), "Open a File…");
    EXPECT_EQ(sub->title(), "Recent Files");
    EXPECT_EQ(clear->text(), "Clear List");
    // An action's automatic tool tip follows its new text (Qt's form of it).
    EXPECT_EQ(open->toolTip(), "Open a File…");

    // This action belongs to no menu or widget, so it has to be translated as the root itself.
    QAction lone("Run");
    platform::localize(&lone, "UiTest");
    EXPECT_EQ(lone.text(), "Run Now");
}
