/*
 * Checks which commands the main view controller allows for a given document and queue, and what
 * its Add Pages menu offers. Both tests drive the controller of a WorkspaceFixture directly: one
 * keeps the queue busy with a gate, the other catches the menu through a presenter instead of
 * showing it.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "WorkspaceFixture.h"
#include "app/main_controller/TaskOperation.h"
#include "platform/ui/ActionRouter.h"
#include "platform/ui/ContextMenu.h"
#include "support/Gate.h"

namespace {

using testsupport::WorkspaceFixture;

TEST(MainViewController, DocumentCommandsNeedPagesAndAnIdleQueue) {
    const char* gated[] = {"doCopyText:", "doSpeak:", "doSqueeze:", "doShare:", "doPrint:", "doOCR:"};
    const char* free[] = {"", "doAddPages:", "doCancelAllTasks:", "doExportJSON:"};
    struct State {
        const char* name;
        int pages;
        bool busy;
    };
    const State states[] = {{"0 pages, idle", 0, false}, {"3 pages, idle", 3, false}, {"3 pages, busy", 3, true}};
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        WorkspaceFixture fixture(state.pages);
        testsupport::Gate gate;
        if (state.busy) {
            // Stays on the queue until the gate opens, so the queue is busy for all checks in
            // between.
            fixture.controller->addTask(QStringLiteral("Hold"), [&gate](vellumo::TaskOperation&) { gate.wait(); });
        }
        for (const char* action : gated) {
            // Of the three states only "3 pages, idle" allows these.
            EXPECT_EQ(fixture.controller->validateUserInterfaceItem({action, nullptr}), state.pages > 0 && !state.busy)
                << action;
        }
        for (const char* action : free) EXPECT_TRUE(fixture.controller->validateUserInterfaceItem({action, nullptr}));
        // Through the toolbar, for a command the chain answers.
        platform::Toolbar* toolbar = fixture.window->toolbar();
        QAction* add = toolbar->addAction(QStringLiteral("Add"));
        platform::ActionRouter::setSelector(add, "doAddPages:");
        toolbar->validateVisibleItems();
        EXPECT_TRUE(add->isEnabled());
        gate.open();
        // The task refers to the local gate, which is destroyed before the fixture, so it has to
        // finish here.
        fixture.drain();
    }
}

TEST(MainViewController, TheAddPagesMenuOpensInADocumentWindowAndAllowsContinuity) {
    WorkspaceFixture fixture(1);
    int shown = 0;
    QStringList items;
    platform::ContextMenu::setPresenter([&](QMenu* menu, QPoint) {
        ++shown;
        for (QAction* action : menu->actions()) items << action->objectName();
    });
    // Starts from the opposite value, so the check below proves that opening the menu changed it.
    fixture.window->setDisallowContinuity(true);
    fixture.controller->doAddPages(nullptr);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(fixture.window->disallowContinuity());
    EXPECT_EQ(items, (QStringList{"doAddFromFiles:", "paste:", "doAddFromScreenShot:", "doOpenScanner:"}));
    fixture.controller->doAddPages(nullptr);
    EXPECT_FALSE(fixture.window->disallowContinuity()) << "it stays so";

    // Without a document window nothing happens.
    WorkspaceFixture hidden(1, false);
    hidden.window->setContentViewController(nullptr);
    shown = 0;
    hidden.controller->doAddPages(nullptr);
    EXPECT_EQ(shown, 0);
    // The presenter is shared and refers to locals of this test, so it must not outlive them.
    platform::ContextMenu::setPresenter({});
}

}  // namespace
