/*
 * Drives a preferences window through its controller and checks what the user would see: the
 * title, the current page, its size and the window's position. Each window test makes its own
 * controller and selects tabs by index, by a named select method, by a button click or by a Qt
 * property, then reads the outcome back from the window and the stack. The last test gets the
 * controller from the shared factory registry instead. The fixture clears the stored preferences
 * and sets the resize animation to 0 ms beforehand, which the size test overrides.
 */
#include <QDesktopServices>
#include <QStackedWidget>
#include <QToolButton>

#include "PreferencesFixture.h"
#include "app/preferences/ActionsTab.h"
#include "app/preferences/GeneralTab.h"
#include "app/preferences/PreferencesWindowController.h"
#include "app/preferences/SqueezeTab.h"
#include "app/preferences/TextRecognitionTab.h"
#include "platform/core/ProductWebHost.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowControllerFactories.h"

using namespace preferencestest;
using vellumo::PreferencesTabs;
using vellumo::PreferencesWindowController;

namespace {

// The empty subclass gives these tests a suite name of their own, while SetUp and TearDown still
// come from the shared fixture.
class PreferencesWindow : public PreferencesTest {};

QWidget* selectedPage(PreferencesTabs* tabs) { return tabs->stack()->currentWidget(); }

// The size a tab's layout gives its view, from a tab of its own.
template <typename Tab>
QSize layoutSize() {
    // The tab is never put into a window, so its size is a reference that the window's own
    // resizing can't have touched. The size is returned by value because the tab and its view end
    // with this call.
    Tab tab;
    return tab.view()->size();
}

}  // namespace

TEST_F(PreferencesWindow, FirstShowHasTheFourTabsInOrderAndTheTitleFollowsEverySwitch) {
    PreferencesWindowController controller;
    controller.showWindow(nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    PreferencesTabs* tabs = controller.tabs();
    ASSERT_EQ(tabs->tabViewItems().size(), 4u);
    const QStringList labels{"General", "Text Recognition", "Squeeze", "Actions"};
    for (int index = 0; index < 4; ++index) EXPECT_EQ(tabs->tabViewItem(index)->label(), labels[index]);
    EXPECT_NE(qobject_cast<vellumo::GeneralTab*>(tabs->tabViewItem(0)->viewController()), nullptr);
    EXPECT_NE(qobject_cast<vellumo::TextRecognitionTab*>(tabs->tabViewItem(1)->viewController()), nullptr);
    EXPECT_NE(qobject_cast<vellumo::SqueezeTab*>(tabs->tabViewItem(2)->viewController()), nullptr);
    EXPECT_NE(qobject_cast<vellumo::ActionsTab*>(tabs->tabViewItem(3)->viewController()), nullptr);
    EXPECT_EQ(tabs->tabIndexGeneral(), 0);
    EXPECT_EQ(tabs->tabIndexOCR(), 1);
    EXPECT_EQ(tabs->tabIndexSqueeze(), 2);
    EXPECT_EQ(tabs->tabIndexActions(), 3);
    // None of the four tabs is for observed folders, and this index reads 0, the same position as
    // General.
    EXPECT_EQ(tabs->tabIndexObserve(), 0);
    // The application's commands read the positions by name.
    EXPECT_EQ(tabs->property("tabIndexSqueeze").toInt(), 2);

    EXPECT_EQ(tabs->selectedTabViewItemIndex(), 0);
    EXPECT_EQ(controller.window()->windowTitle(), "General");
    // The walk goes forwards and backwards, reaches all four positions and ends on 3. That makes
    // the click on button 1 below a real change and leaves button 3 as the one that has to lose
    // its check mark.
    for (int index : {2, 1, 3, 0, 3}) {
        tabs->setSelectedTabViewItemIndex(index);
        EXPECT_EQ(controller.window()->windowTitle(), labels[index]);
        EXPECT_EQ(selectedPage(tabs), tabs->tabViewItem(index)->viewController()->view());
    }
    // A click on a tab's button selects it; the buttons are exclusive.
    QTest::mouseClick(tabs->button(1), Qt::LeftButton);
    EXPECT_EQ(tabs->selectedTabViewItemIndex(), 1);
    EXPECT_EQ(controller.window()->windowTitle(), "Text Recognition");
    EXPECT_TRUE(tabs->button(1)->isChecked());
    EXPECT_FALSE(tabs->button(3)->isChecked());
    // Both names go through Qt's property system: the value read is 3, and writing it has to
    // switch the tab just as the setter does, title included.
    tabs->setProperty("selectedTabIndex", tabs->property("tabIndexActions"));
    EXPECT_EQ(controller.window()->windowTitle(), "Actions");
}

TEST_F(PreferencesWindow, TheTextRecognitionCommandOnAWindowNeverShownShowsPositionOne) {
    // In the second round the tab is chosen before the window has been shown, so the choice has to
    // survive the first showing instead of falling back to position 0.
    for (const bool selectFirst : {false, true}) {
        SCOPED_TRACE(selectFirst ? "selected before showing" : "selected after showing");
        PreferencesWindowController controller;
        if (selectFirst) controller.tabs()->selectOCR();
        controller.showWindow(nullptr);
        if (!selectFirst) controller.tabs()->selectOCR();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
        EXPECT_EQ(controller.tabs()->selectedTabViewItemIndex(), 1);
        EXPECT_EQ(controller.window()->windowTitle(), "Text Recognition");
        // The plain command shows the window and leaves the selection.
        controller.window()->hide();
        controller.showWindow(nullptr);
        EXPECT_EQ(controller.tabs()->selectedTabViewItemIndex(), 1);
        EXPECT_EQ(selectedPage(controller.tabs()), controller.tabs()->tabViewItem(1)->viewController()->view());
    }
}

TEST_F(PreferencesWindow, EachTabShowsAtItsLayoutSizeAndAnEnlargedTabComesBackEnlarged) {
    // A short but real animation replaces the fixture's 0 ms, so the size changes run through it.
    // TearDown sets the duration to 200 again.
    PreferencesTabs::setResizeAnimationMilliseconds(40);
    // Measured before the controller exists, in tab order, so that sizes[index] belongs to the tab
    // at that index.
    const QSize sizes[] = {layoutSize<vellumo::GeneralTab>(), layoutSize<vellumo::TextRecognitionTab>(),
                           layoutSize<vellumo::SqueezeTab>(), layoutSize<vellumo::ActionsTab>()};
    PreferencesWindowController controller;
    controller.showWindow(nullptr);
    platform::Window* window = controller.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    PreferencesTabs* tabs = controller.tabs();
    const QPoint topLeft = window->geometry().topLeft();
    // Waits up to 5 seconds for two things together: no resize animation is left and the page has
    // the expected size. The size alone could match while an animation is still running, and a
    // later step would then start from a moving window.
    auto settled = [&](QSize expected) {
        return QTest::qWaitFor([&] { return tabs->resizeAnimation() == nullptr && selectedPage(tabs)->size() == expected; },
                               5000);
    };
    EXPECT_TRUE(settled(sizes[0])) << selectedPage(tabs)->size().width() << "x" << selectedPage(tabs)->size().height();
    for (int index : {1, 2, 3, 0}) {
        SCOPED_TRACE(index);
        tabs->setSelectedTabViewItemIndex(index);
        EXPECT_TRUE(settled(sizes[index])) << selectedPage(tabs)->size().width() << "x"
                                           << selectedPage(tabs)->size().height();
        // A resize may move the right and bottom edges but not the top left corner, or the window
        // would jump at a tab switch.
        EXPECT_EQ(window->geometry().topLeft(), topLeft);
    }

    tabs->selectSqueeze();
    ASSERT_TRUE(settled(sizes[2]));
    // The window and the page grow by the same 120 by 90, because what surrounds the page keeps
    // its size.
    const QSize enlarged = sizes[2] + QSize(120, 90);
    window->resize(window->size() + QSize(120, 90));
    ASSERT_TRUE(settled(enlarged));
    tabs->setSelectedTabViewItemIndex(tabs->tabIndexGeneral());
    // General returns to its own layout size, so the enlargement belongs to the Squeeze tab and
    // isn't carried over to others.
    EXPECT_TRUE(settled(sizes[0]));
    tabs->selectSqueeze();
    EXPECT_TRUE(settled(enlarged)) << selectedPage(tabs)->size().width() << "x" << selectedPage(tabs)->size().height();
    EXPECT_EQ(window->geometry().topLeft(), topLeft);
}

TEST_F(PreferencesWindow, HiddenTabsDoNotCountForTheWindowSize) {
    PreferencesWindowController controller;
    controller.window();
    PreferencesTabs* tabs = controller.tabs();
    tabs->selectActions();
    for (int index = 0; index < 4; ++index) {
        const QSizePolicy policy = tabs->tabViewItem(index)->viewController()->view()->sizePolicy();
        // A stacked layout takes the largest size hint of its pages, hidden ones included, but
        // leaves out a direction whose policy is Ignored. With Actions selected, page 3 has
        // Preferred and pages 0 to 2 have Ignored, so a bigger hidden page can't hold the window
        // open.
        const auto expected = index == 3 ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        EXPECT_EQ(policy.horizontalPolicy(), expected) << index;
        EXPECT_EQ(policy.verticalPolicy(), expected) << index;
    }
}

TEST_F(PreferencesWindow, TheApplicationMakesTheWindowByItsIdentifier) {
    PreferencesWindowController::registerFactory();
    auto& factories = platform::WindowControllerFactories::shared();
    ASSERT_TRUE(factories.offers("PreferencesWindowController"));
    std::unique_ptr<QObject> made;
    for (const auto& factory : factories.factories()) {
        if (factory.identifiers.contains("PreferencesWindowController")) made = factory.make("PreferencesWindowController");
    }
    // The cast gives null both when no factory made an object and when the object is of another
    // class, so this one check covers both cases.
    EXPECT_NE(qobject_cast<PreferencesWindowController*>(made.get()), nullptr);
    // The registry is shared by the whole process, so the entry is taken out again for the tests
    // that follow.
    factories.unregisterFactory("Preferences");
}
