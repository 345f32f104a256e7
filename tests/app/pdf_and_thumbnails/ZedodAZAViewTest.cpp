/*
 * Checks the PDF view both on its own and inside a document window from the workspace fixture:
 * display settings, the context menu, page rotation, drops, caught exceptions and accessibility. A
 * bare view has to be woken with `awakeFromNib` before it restores its stored settings, and tests
 * that depend on them spin the event loop until `didInit` holds. Display mode and fit live in user
 * defaults shared by the whole program, so a value one test stores can be seen by a later one.
 * Tests that open a context menu divert it to a catcher first and read its entries from there.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>

#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/libs/logging_common/ZvLogLevel.h"
#include "app/main_controller/MainViewController.h"
#include "app/main_controller/TaskOperation.h"
#include "app/main_controller/WorkspaceFixture.h"
#include "app/pdf_and_thumbnails/ZedodAZAView.h"
#include "platform/core/Exception.h"
#include "platform/ui/ContextMenu.h"
#include "support/LogCapture.h"

namespace {

using testsupport::spinUntil;
using testsupport::WorkspaceFixture;
using vellumo::ZedodAZAView;

// Keeps the menus that would pop up, so that nothing blocks.
struct MenuCatcher {
    // The presenter is set for the class, not per menu, and captures `this`, so the catcher must
    // stay in place until its destructor clears it. Each presented menu is owned by `menus` from
    // then on.
    MenuCatcher() {
        platform::ContextMenu::setPresenter([this](QMenu* menu, QPoint) { menus.emplace_back(menu); });
    }
    ~MenuCatcher() { platform::ContextMenu::setPresenter({}); }
    // Separators come out as "-", so a test can check the grouping along with the texts. `at`
    // throws if fewer than `index + 1` menus have been caught.
    QStringList titles(size_t index = 0) const {
        QStringList result;
        for (QAction* action : menus.at(index)->actions()) {
            result << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        return result;
    }
    std::vector<std::unique_ptr<QMenu>> menus;
};

// The menu handler takes global positions while page rectangles are relative to the viewport. The
// page needs a layout first, otherwise its rectangle is empty.
QPoint globalCentreOf(ZedodAZAView* view, int page) {
    return view->viewport()->mapToGlobal(view->pageRect(page).center().toPoint());
}

// A failed assertion here leaves just this helper; the calling test carries on.
void waitForLayout(ZedodAZAView* view, int page) {
    ASSERT_TRUE(spinUntil([&] { return view->didInit() && !view->pageRect(page).isEmpty(); }));
}

TEST(ZedodAZAView, AFreshInstallationOpensSinglePageContinuousFitAndAChoiceHoldsForTheNextDocument) {
    {
        // The inner scope closes the first window before the second opens, so the choice has to
        // survive the view that made it.
        WorkspaceFixture fixture(3);
        ZedodAZAView* view = fixture.controller->pdfView();
        ASSERT_TRUE(spinUntil([&] { return view->didInit(); }));
        EXPECT_EQ(view->displayMode(), ZedodAZAView::singlePageContinuous);
        EXPECT_TRUE(view->autoScales());
        view->setPDFDisplayModeTwoUp(nullptr);
        EXPECT_EQ(view->displayMode(), ZedodAZAView::twoUp);
    }
    WorkspaceFixture next(3);
    ASSERT_TRUE(spinUntil([&] { return next.controller->pdfView()->didInit(); }));
    EXPECT_EQ(next.controller->pdfView()->displayMode(), ZedodAZAView::twoUp);
    // Later tests of this program start from a fresh installation again.
    vellumo::UserDefaultsVellumo::shared().removeObject("ZRPDFDisplayMode");
}

TEST(ZedodAZAView, AModeSetBeforeTheSettingsAreRestoredIsIgnored) {
    vellumo::UserDefaultsVellumo::shared().setInteger("ZRPDFDisplayMode", 2);
    ZedodAZAView view;
    const int mode = view.displayMode();
    const bool fit = view.autoScales();
    // Both values differ from what the view reports or has stored, so a setter that took effect
    // early would show up in the getters or in the defaults.
    view.setDisplayMode(3);
    view.setAutoScales(!fit);
    EXPECT_EQ(view.displayMode(), mode);
    EXPECT_EQ(view.autoScales(), fit);
    EXPECT_FALSE(vellumo::UserDefaultsVellumo::shared().objectForKey("ZRPDFAutoScales").isValid());
    EXPECT_EQ(vellumo::UserDefaultsVellumo::shared().integerForKey("ZRPDFDisplayMode"), 2);
    // Restoring starts here, and the stored 2 then arrives as `twoUp`, untouched by the earlier
    // attempt to set 3.
    view.awakeFromNib();
    ASSERT_TRUE(spinUntil([&] { return view.didInit(); }));
    EXPECT_EQ(view.displayMode(), ZedodAZAView::twoUp);
}

TEST(ZedodAZAView, StoredSettingsThatMakeNoSenseCountAsTheDefaultsWithOneWarningEach) {
    struct Case {
        QVariant mode;
        QVariant fit;
        // Zero also marks the row whose stored values must be taken over; any other count expects
        // mode 1 with fitting on.
        size_t warnings;
    };
    // Each setting is judged separately: mode 7 is rejected while the fit beside it is accepted,
    // giving one warning, whereas -1 with 2.5 gives two. The last row uses 3 and false, which
    // differ from the defaults, so ignoring valid settings would fail too.
    const Case cases[] = {{QVariant(7), QVariant(true), 1},
                          {QVariant(QStringLiteral("two")), QVariant(QStringLiteral("yes")), 2},
                          {QVariant(-1), QVariant(2.5), 2},
                          {QVariant(3), QVariant(false), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode.toString().toStdString());
        auto& shared = vellumo::UserDefaultsVellumo::shared();
        shared.setObject("ZRPDFDisplayMode", c.mode);
        shared.setObject("ZRPDFAutoScales", c.fit);
        // Capturing must begin before the view is woken, because the warnings counted below come
        // from restoring.
        testsupport::LogCapture log;
        ZedodAZAView view;
        view.awakeFromNib();
        ASSERT_TRUE(spinUntil([&] { return view.didInit(); }));
        EXPECT_EQ(log.messages(vellumo::ZvLogLevel_warning).size(), c.warnings);
        EXPECT_EQ(view.displayMode(), c.warnings == 0 ? 3 : 1);
        EXPECT_EQ(view.autoScales(), c.warnings == 0 ? false : true);
    }
}

TEST(ZedodAZAView, TheContextMenuOffersThePageTasksAboveTheViewsOwnItems) {
    WorkspaceFixture fixture(4);
    ZedodAZAView* view = fixture.controller->pdfView();
    waitForLayout(view, 1);
    // Small enough that the first pages lie one below the other with the grey around them.
    view->setDisplayMode(ZedodAZAView::singlePageContinuous);
    // Fitting goes off first so that the scale is the one set here and not one derived from the
    // window size.
    view->setAutoScales(false);
    view->setScaleFactor(0.25);
    ASSERT_TRUE(spinUntil([&] { return view->pageRect(1).bottom() < view->viewport()->height(); }));
    MenuCatcher catcher;
    view->handleSafeContextMenuEvent(globalCentreOf(view, 1));
    ASSERT_EQ(catcher.menus.size(), 1u);
    const QStringList titles = catcher.titles();
    // Three page tasks and a separator make four entries; the fifth proves that the view's own
    // items still follow.
    ASSERT_GE(titles.size(), 5);
    EXPECT_EQ(titles.mid(0, 4), (QStringList{"Rotate Left", "Rotate Right", "Delete Page", "-"}));
    EXPECT_EQ(view->lastPageIndex(), 1);
    EXPECT_EQ(view->lastPageId(), fixture.pageId(1));

    // Beside the pages, on the grey background, the nearest page counts.
    const QRectF second = view->pageRect(1);
    // Two pixels from the left edge lies outside the shrunken page, while the height is that of
    // page index 1, making it the nearest.
    const QPoint beside = view->viewport()->mapToGlobal(QPoint(2, int(second.center().y())));
    view->handleSafeContextMenuEvent(beside);
    EXPECT_EQ(view->lastPageIndex(), 1);
    EXPECT_EQ(catcher.titles(1).mid(0, 3), (QStringList{"Rotate Left", "Rotate Right", "Delete Page"}));
}

TEST(ZedodAZAView, RotateRightActsOnThePageClickedAlthoughAPageWasInsertedAtTheTopMeanwhile) {
    WorkspaceFixture fixture(4);
    ZedodAZAView* view = fixture.controller->pdfView();
    waitForLayout(view, 2);
    MenuCatcher catcher;
    view->handleSafeContextMenuEvent(globalCentreOf(view, 2));
    ASSERT_EQ(view->lastPageIndex(), 2);
    // The id is read before the insertion, since afterwards index 2 belongs to another page.
    const std::string clicked = fixture.pageId(2);

    fixture.manager->insert(*vellumokit::ZedodAZADocument::fromData(testsupport::makeNumberedPdf(1, 9)), 0);
    int queued = 0;
    view->doPDFPageRotateRight(nullptr);
    fixture.controller->forEachTask([&](vellumo::TaskOperation&) { ++queued; });
    // The rotation may be waiting as a task or not be in the queue at all, but it must not be
    // queued twice.
    EXPECT_LE(queued, 1);
    fixture.drain();
    const auto document = fixture.manager->document();
    const auto index = fixture.manager->pageIndex(clicked);
    // One page inserted at index 0 moves the clicked page from 2 to 3. Had the rotation used the
    // remembered index, page 2 would be turned instead, which the loop below rules out.
    ASSERT_EQ(index, 3);
    EXPECT_EQ(document->page(3)->rotation(), 90);
    for (int i : {0, 1, 2}) EXPECT_EQ(document->page(i)->rotation(), 0);
}

TEST(ZedodAZAView, DisplayItemsAreDisabledWithoutADocumentAndCheckedForTheCurrentMode) {
    ZedodAZAView view;
    view.awakeFromNib();
    ASSERT_TRUE(spinUntil([&] { return view.didInit(); }));
    // The first four selectors must stay in the order of the mode values 0 to 3, because the loop
    // further down uses one index for both.
    const char* items[] = {"setPDFDisplayModeSingle:", "setPDFDisplayModeSingleContinuous:", "setPDFDisplayModeTwoUp:",
                           "setPDFDisplayModeTwoUpContinuous:", "togglePDFAutoScales:", "setPDFActualSize:",
                           "zoomIn:", "zoomOut:"};
    for (const char* selector : items) {
        QAction action;
        EXPECT_FALSE(view.validateMenuItem({selector, &action})) << selector;
    }
    // Selectors outside the display group stay enabled without a document, and a null action is
    // accepted for them.
    EXPECT_TRUE(view.validateMenuItem({"", nullptr}));
    EXPECT_TRUE(view.validateMenuItem({"doOCR:", nullptr}));

    WorkspaceFixture fixture(2);
    ZedodAZAView* shown = fixture.controller->pdfView();
    ASSERT_TRUE(spinUntil([&] { return shown->didInit(); }));
    for (int mode = 0; mode < 4; ++mode) {
        QAction action;
        EXPECT_TRUE(shown->validateMenuItem({items[mode], &action}));
        // Comparing for each mode also verifies that the three other items are left unchecked.
        EXPECT_EQ(action.isChecked(), mode == shown->displayMode()) << items[mode];
    }
}

TEST(ZedodAZAView, ActualSizeEndsFittingAtScaleOne) {
    WorkspaceFixture fixture(2);
    ZedodAZAView* view = fixture.controller->pdfView();
    ASSERT_TRUE(spinUntil([&] { return view->didInit(); }));
    view->setPDFActualSize(nullptr);
    EXPECT_FALSE(view->autoScales());
    EXPECT_DOUBLE_EQ(view->scaleFactor(), 1.0);
    auto& shared = vellumo::UserDefaultsVellumo::shared();
    // Checking for a value first ensures that the false read next was really stored and is not
    // just an absent setting.
    EXPECT_TRUE(shared.objectForKey("ZRPDFAutoScales").isValid());
    EXPECT_FALSE(shared.boolForKey("ZRPDFAutoScales"));
}

TEST(ZedodAZAView, ADropOnTheViewReachesTheDocumentsIntake) {
    WorkspaceFixture fixture(2);
    testsupport::RecordingPasteboardDelegate intake;
    fixture.controller->pasteboardHelper().setDelegate(&intake);
    QWidget* target = fixture.controller->pdfView()->viewport();
    QMimeData data;
    data.setData(QStringLiteral("application/pdf"), testsupport::makeNumberedPdf(1));
    const QPoint at = target->rect().center();
    // `sendEvent` delivers synchronously, so acceptance can be read straight after. The enter
    // event precedes the drop, as in a real drag.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    ASSERT_EQ(intake.types.size(), 1u);
    EXPECT_EQ(intake.types.front(), keshkit::KeshContentType(1));
    // `intake` is declared after the fixture and therefore destroyed before it; detaching it keeps
    // the helper from holding a dangling pointer during teardown.
    fixture.controller->pasteboardHelper().setDelegate(nullptr);
}

}  // namespace

namespace {

TEST(ZedodAZAView, WhatThePressHandlingThrowsIsLoggedAndSwallowed) {
    struct Case {
        const char* name;
        std::function<bool()> body;
        bool result;
        size_t warnings;
    };
    // An exception counts as true, with one warning, whereas a plain result passes through
    // silently. The throwing lambda spells out `bool` because its return type would otherwise be
    // deduced as void, which the function type does not accept.
    const Case cases[] = {
        {"ends with false", [] { return false; }, false, 0},
        {"ends with true", [] { return true; }, true, 0},
        {"throws a platform exception",
         []() -> bool { throw platform::Exception(QStringLiteral("NSInternalInconsistencyException"), QStringLiteral("bad")); },
         true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        EXPECT_EQ(ZedodAZAView::zvTryCatching(c.body), c.result);
        EXPECT_EQ(log.messages(vellumo::ZvLogLevel_warning).size(), c.warnings);
    }
}

TEST(ZedodAZAView, ItsInnerWidgetsAreLeftOutOfTheAccessibilityTree) {
    WorkspaceFixture fixture(2);
    ZedodAZAView* view = fixture.controller->pdfView();
    EXPECT_TRUE(ZedodAZAView::isHiddenFromAccessibility(view->documentView()));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(accessible, nullptr);
    // Hiding is checked from the outside as well: whatever children the view reports, none may
    // stand for the inner document widget.
    for (int i = 0; i < accessible->childCount(); ++i) {
        QAccessibleInterface* child = accessible->child(i);
        ASSERT_NE(child, nullptr);
        EXPECT_NE(child->object(), view->documentView());
    }
}

}  // namespace
