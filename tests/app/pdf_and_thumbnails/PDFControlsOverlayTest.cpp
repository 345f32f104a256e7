/*
 * Exercises the floating bar of zoom, fit, page mode and rotation buttons over a PDF view, inside
 * a real workspace window. A pointer move makes the state object visible, the overlay fades in and
 * takes over the view's mode and fit, and clicks go back through the state to the view, the stored
 * settings or the task queue. Most click tests call showBar and then showWithoutTimer, so that a
 * hide timer found afterwards can only come from the click. The rotation cases without a
 * controller use a bare view and state instead of the fixture.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "ThumbnailTestSupport.h"
#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/libs/logging_common/ZvLogLevel.h"
#include "app/main_controller/MainViewController.h"
#include "app/pdf_and_thumbnails/HUDButton.h"
#include "app/pdf_and_thumbnails/HUDDivider.h"
#include "app/pdf_and_thumbnails/HUDModeButton.h"
#include "app/pdf_and_thumbnails/PDFControlsOverlay.h"
#include "app/pdf_and_thumbnails/PDFControlsState.h"
#include "app/pdf_and_thumbnails/ZedodAZAView.h"
#include "kits/vellumokit/document/ZedodAZADocument.h"
#include "support/LogCapture.h"

namespace {

using testsupport::spinUntil;
using testsupport::WorkspaceFixture;
using vellumo::HUDButton;
using vellumo::PDFControlsOverlay;
using vellumo::PDFControlsState;

// A short fade-out for the tests; restored afterwards.
struct ShortHideInterval {
    // Set through a static call with no state at hand, so an instance can be made before the
    // fixture whose bar it is to time.
    explicit ShortHideInterval(int milliseconds) { PDFControlsState::setHideIntervalMilliseconds(milliseconds); }
    // Writes a fixed 2000 ms, not the value found at construction, so of two nested instances the
    // inner one would already end the outer one's interval.
    ~ShortHideInterval() { PDFControlsState::setHideIntervalMilliseconds(2000); }
};

// Records the presses that reach a widget.
class PressRecorder : public QObject {
public:
    int presses = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) ++presses;
        // False passes the event on, so counting a press does not change who handles it.
        return false;
    }
};

struct OverlayFixture {
    explicit OverlayFixture(int pages = 6) : workspace(pages) {
        workspace.window->activateWindow();
        // EXPECT, because the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(spinUntil([&] { return workspace.window->isActiveWindow(); }));
        state = workspace.controller->pdfControlsState();
        // Null if the hosting view is of another class; the first test asserts on that before it
        // uses the pointer.
        overlay = qobject_cast<PDFControlsOverlay*>(workspace.controller->pdfControlsHostingView());
        view = workspace.controller->pdfView();
    }
    // Shows the bar as the pointer does and waits for the fade-in.
    void showBar() {
        testsupport::sendMouseMove(view->viewport(), QPoint(40, 40));
        // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
        ASSERT_TRUE(state->isVisible());
        // Waits for full opacity and for the end of the fade, so that tests start from a bar at
        // rest.
        ASSERT_TRUE(spinUntil([&] { return overlay->opacity() == 1.0 && !overlay->isFading(); }));
    }
    // Shown, but with no fade-out pending, to see which clicks start one.
    void showWithoutTimer() {
        // Hiding first drops the timer that the pointer move started, and setting the visibility
        // directly brings the bar back without a new one. In the other order the bar would end up
        // hidden.
        state->hideNow();
        state->setIsVisible(true);
        ASSERT_FALSE(state->hasHideTimer());
    }
    // Looks the button up by object name at any depth and gives null for an unknown key, so the
    // keys in the tests must match the names that the overlay sets.
    HUDButton* button(const char* key) const { return overlay->findChild<HUDButton*>(QString::fromLatin1(key)); }

    // Declared before the workspace, so it is built first and destroyed last, and the workspace
    // lives entirely between the two.
    testsupport::ViewSettingsReset settingsReset;
    WorkspaceFixture workspace;
    // These three are fetched from the controller in the constructor; the fixture does not delete
    // them.
    PDFControlsState* state = nullptr;
    PDFControlsOverlay* overlay = nullptr;
    vellumo::ZedodAZAView* view = nullptr;
};

TEST(PDFControlsOverlay, TenButtonsAndThreeDividersNamedAfterTheirSymbolsWithTheirHelp) {
    OverlayFixture fixture;
    ASSERT_NE(fixture.overlay, nullptr);
    // Set before the bar shows, since the bar takes over the view's fit when it appears. This
    // gives the filled fit symbol expected below.
    fixture.view->setAutoScales(true);
    fixture.showBar();
    QStringList symbols;
    QStringList kinds;
    for (QWidget* item : fixture.overlay->items()) {
        // Mode buttons pass this cast too and are told apart by the second cast, so whatever
        // reaches the else branch has to be a divider.
        if (auto* button = qobject_cast<HUDButton*>(item)) {
            symbols << button->symbol();
            kinds << (qobject_cast<vellumo::HUDModeButton*>(item) ? "mode" : "button");
        } else {
            EXPECT_NE(qobject_cast<vellumo::HUDDivider*>(item), nullptr);
            symbols << "|";
            kinds << "divider";
            EXPECT_EQ(item->height(), 24);
        }
    }
    // One joined string checks order and number together: ten symbols and three bars for the
    // dividers.
    EXPECT_EQ(symbols.join(' '), (QStringList{"minus.magnifyingglass", "1.magnifyingglass", "plus.magnifyingglass", "|",
                                    "arrow.up.left.and.arrow.down.right.circle.fill", "|", "rectangle",
                                    "rectangle.grid.1x2", "rectangle.split.2x1", "rectangle.grid.2x2", "|",
                                    "rotate.left", "rotate.right"}).join(' '));
    EXPECT_EQ(kinds.count("mode"), 4);
    EXPECT_EQ(fixture.button("pdfcontrols.zoomOut")->toolTip(), "Zoom Out");
    EXPECT_EQ(fixture.button("pdfcontrols.twoPagesContinuous")->toolTip(), "Two Pages Continuous");
    EXPECT_EQ(fixture.button("pdfcontrols.zoomOut")->size(), QSize(32, 32));
    EXPECT_EQ(fixture.button("pdfcontrols.singlePage")->size(), QSize(30, 30));
    // Placed bottom centre, the bar 24 px above the container's bottom.
    QWidget* container = fixture.workspace.controller->pdfViewContainerView();
    // barRect is in the overlay's own coordinates; adding the overlay's position makes it
    // comparable with the container.
    const QRect bar = fixture.overlay->barRect().translated(fixture.overlay->pos());
    // QRect::bottom is the last row inside the rectangle, hence the extra 1: in a container 600
    // high, a last row of 575 leaves 600 - 575 - 1 = 24.
    EXPECT_EQ(container->height() - bar.bottom() - 1, 24);
    // Integer centres are rounded, so an odd and an even width may differ by one pixel.
    EXPECT_LE(std::abs(bar.center().x() - container->rect().center().x()), 1);
}

TEST(PDFControlsOverlay, FadesInShowingTheViewsPresentModeAndFitAndOutWhenItsTimeIsUp) {
    // Declared ahead of the fixture, so the 400 ms hold until the fixture is gone.
    ShortHideInterval interval(400);
    OverlayFixture fixture;
    // Changed from the menu while the bar was hidden.
    fixture.view->setDisplayMode(3);
    fixture.view->setAutoScales(false);
    EXPECT_TRUE(fixture.overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(fixture.overlay->opacity(), 0.0);

    // Not showBar, which returns only after the fade-in; the checks below need its beginning.
    testsupport::sendMouseMove(fixture.view->viewport(), QPoint(40, 40));
    ASSERT_TRUE(fixture.state->isVisible());
    EXPECT_TRUE(fixture.overlay->isFading());
    // The bar takes the mouse from the start of the fade, not from its end.
    EXPECT_FALSE(fixture.overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(fixture.state->displayMode(), 3);
    EXPECT_FALSE(fixture.state->autoScales());
    const auto modes = fixture.overlay->modeButtons();
    // The buttons stand in the order of the mode numbers, and exactly one is selected: the fourth
    // for mode 3.
    for (int mode = 0; mode < 4; ++mode) EXPECT_EQ(modes[mode]->isSelected(), mode == 3) << mode;
    EXPECT_EQ(fixture.overlay->fitButton()->symbol(), "arrow.up.left.and.arrow.down.right.circle");
    EXPECT_FALSE(fixture.overlay->fitButton()->isActive());
    ASSERT_TRUE(spinUntil([&] { return fixture.overlay->opacity() > 0.0; }));

    // No further moves: the timer hides it, and it fades out.
    ASSERT_TRUE(spinUntil([&] { return !fixture.state->isVisible(); }));
    // Clicks pass through again as soon as the state is hidden, while the fade-out may still be
    // running.
    EXPECT_TRUE(fixture.overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    ASSERT_TRUE(spinUntil([&] { return fixture.overlay->opacity() == 0.0 && !fixture.overlay->isFading(); }));
}

TEST(PDFControlsOverlay, TheSelectedModeButtonChangesNothingAndKeepsTheBarUp) {
    OverlayFixture fixture;
    // Made before the bar shows, so that button 1 is already the selected one when it is clicked.
    fixture.view->setDisplayMode(1);
    fixture.showBar();
    fixture.showWithoutTimer();
    // Attached after the setup, so it counts only changes that the clicks cause.
    QSignalSpy modeChanges(fixture.view, &platform::PDFView::displayModeChanged);
    fixture.overlay->modeButtons()[1]->click();
    EXPECT_EQ(modeChanges.count(), 0);
    EXPECT_EQ(fixture.view->displayMode(), 1);
    // No timer was pending before the click, so even a click that changes nothing starts the time
    // anew.
    EXPECT_TRUE(fixture.state->hasHideTimer());
    EXPECT_TRUE(fixture.state->isVisible());

    // Another mode goes to the view and is stored.
    fixture.overlay->modeButtons()[2]->click();
    EXPECT_EQ(fixture.view->displayMode(), 2);
    EXPECT_EQ(vellumo::UserDefaultsVellumo::shared().integerForKey("ZRPDFDisplayMode"), 2);
    EXPECT_TRUE(fixture.overlay->modeButtons()[2]->isSelected());
    EXPECT_FALSE(fixture.overlay->modeButtons()[1]->isSelected());
}

TEST(PDFControlsOverlay, FitFlipsTheViewTheStoredSettingAndTheIcon) {
    OverlayFixture fixture;
    fixture.view->setAutoScales(true);
    fixture.showBar();
    fixture.showWithoutTimer();
    HUDButton* fit = fixture.overlay->fitButton();
    EXPECT_EQ(fit->symbol(), "arrow.up.left.and.arrow.down.right.circle.fill");
    fit->click();
    EXPECT_FALSE(fixture.view->autoScales());
    EXPECT_FALSE(vellumo::UserDefaultsVellumo::shared().boolForKey("ZRPDFAutoScales"));
    EXPECT_EQ(fit->symbol(), "arrow.up.left.and.arrow.down.right.circle");
    EXPECT_FALSE(fit->isActive());
    // Checked after the first click only; by the second one a timer is already pending and would
    // prove nothing.
    EXPECT_TRUE(fixture.state->hasHideTimer());
    // The second click shows that the button toggles and does not merely switch fitting off.
    fit->click();
    EXPECT_TRUE(fixture.view->autoScales());
    EXPECT_TRUE(vellumo::UserDefaultsVellumo::shared().boolForKey("ZRPDFAutoScales"));
    EXPECT_EQ(fit->symbol(), "arrow.up.left.and.arrow.down.right.circle.fill");
    EXPECT_TRUE(fit->isActive());
}

// The parameter tells whether the view starts with auto scaling on.
class ActualSize : public ::testing::TestWithParam<bool> {};

TEST_P(ActualSize, AlwaysLeavesAutoScalingOffAtScaleOne) {
    OverlayFixture fixture;
    fixture.view->setAutoScales(GetParam());
    // Starting at 2.5 makes the later 1.0 a real change in the zoomed case.
    if (!GetParam()) fixture.view->setScaleFactor(2.5);
    fixture.showBar();
    fixture.showWithoutTimer();
    fixture.button("pdfcontrols.actualSize")->click();
    EXPECT_FALSE(fixture.view->autoScales());
    EXPECT_DOUBLE_EQ(fixture.view->scaleFactor(), 1.0);
    EXPECT_FALSE(fixture.state->autoScales());
    EXPECT_TRUE(fixture.state->hasHideTimer());
    EXPECT_EQ(fixture.overlay->fitButton()->symbol(), "arrow.up.left.and.arrow.down.right.circle");
}

INSTANTIATE_TEST_SUITE_P(FromFit, ActualSize, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Fitting" : "Zoomed"; });

TEST(PDFControlsOverlay, ZoomButtonsGoToTheViewAndKeepTheBarUp) {
    OverlayFixture fixture;
    fixture.view->setAutoScales(false);
    fixture.view->setScaleFactor(1.0);
    fixture.showBar();
    fixture.showWithoutTimer();
    fixture.button("pdfcontrols.zoomIn")->click();
    // Kept for comparison, so the test checks the direction of each zoom and not the size of its
    // step.
    const double zoomed = fixture.view->scaleFactor();
    EXPECT_GT(zoomed, 1.0);
    EXPECT_TRUE(fixture.state->hasHideTimer());
    // Needed again, because the zoom in click left a timer that would satisfy the last check
    // whatever zoom out did.
    fixture.showWithoutTimer();
    fixture.button("pdfcontrols.zoomOut")->click();
    EXPECT_LT(fixture.view->scaleFactor(), zoomed);
    EXPECT_TRUE(fixture.state->hasHideTimer());
}

TEST(PDFControlsOverlay, RotateLeftOnTheFifthPageQueuesOneTaskForThatPage) {
    OverlayFixture fixture;
    auto& workspace = fixture.workspace;
    // Page indexes start at 0, so 4 is the fifth page.
    fixture.view->goToPage(4);
    ASSERT_TRUE(spinUntil([&] { return fixture.view->currentPage() == 4; }));
    fixture.showBar();
    fixture.showWithoutTimer();
    // Taken before the move below, after which index 4 belongs to another page.
    const std::string fifth = workspace.pageId(4);
    // Holds the task in the queue, so that it can be counted and the page moved before it runs.
    workspace.controller->tasks().setSuspended(true);
    fixture.button("pdfcontrols.rotateLeft")->click();
    EXPECT_EQ(workspace.controller->tasks().operationCount(), 1u);
    EXPECT_TRUE(fixture.state->hasHideTimer());
    // The task acts on the page current at the click, even after a move.
    workspace.manager->move({4}, 0);
    workspace.controller->tasks().setSuspended(false);
    workspace.drain();
    for (int index = 0; index < workspace.pageCount(); ++index) {
        const auto page = workspace.manager->document()->page(index);
        // A left turn from 0 gives 270. Checking each index also catches a task that kept the
        // index 4 and turned the page that moved there.
        EXPECT_EQ(page->rotation(), page->id() == fifth ? 270 : 0) << index;
    }
}

struct MissingControllerCase {
    const char* name;
    bool left;
    const char* warning;
};
// Lets the test framework print the case by its name instead of its raw bytes.
void PrintTo(const MissingControllerCase& value, std::ostream* out) { *out << value.name; }
class MissingController : public ::testing::TestWithParam<MissingControllerCase> {};

TEST_P(MissingController, WarnsQueuesNothingAndKeepsTheTimerAsItWas) {
    testsupport::ViewSettingsReset settingsReset;
    testsupport::LogCapture log;
    vellumo::ZedodAZAView view;
    view.resize(600, 800);
    // With a document and pages in place, the absent controller is what stops the rotation.
    view.setDocument(vellumokit::ZedodAZADocument::fromData(testsupport::makeNumberedPdf(3)));
    view.show();
    QApplication::processEvents();
    // Declared after the view, so it is destroyed first and does not outlive the view it points
    // to.
    PDFControlsState state;
    state.setPdfView(&view);
    GetParam().left ? state.rotateLeft() : state.rotateRight();
    const auto warnings = log.messages(vellumo::ZvLogLevel_warning);
    // Counts this exact text only, so other warnings do not disturb the check, but a repeated one
    // fails it.
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), std::string(GetParam().warning)), 1);
    EXPECT_FALSE(state.hasHideTimer());
}

INSTANTIATE_TEST_SUITE_P(
    Rotations, MissingController,
    ::testing::Values(MissingControllerCase{"Left", true, "Missing MainViewController for queued rotate-left HUD action"},
                      MissingControllerCase{"Right", false,
                                            "Missing MainViewController for queued rotate-right HUD action"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PDFControlsOverlay, LeavingTheViewHidesTheBarAtOnceAndAClickThereReachesThePDFView) {
    OverlayFixture fixture;
    fixture.view->setAutoScales(false);
    fixture.view->setScaleFactor(1.0);
    fixture.showBar();
    QWidget* window = fixture.workspace.window.get();
    HUDButton* zoomIn = fixture.button("pdfcontrols.zoomIn");
    // In window coordinates, because the clicks go to the window and not to a widget.
    const QPoint spot = zoomIn->mapTo(window, zoomIn->rect().center());
    PressRecorder presses;
    fixture.view->viewport()->installEventFilter(&presses);

    // Shown, a click there is the button's.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, spot);
    EXPECT_GT(fixture.view->scaleFactor(), 1.0);
    EXPECT_EQ(presses.presses, 0);
    const double scale = fixture.view->scaleFactor();

    QEvent leave(QEvent::Leave);
    // No events are processed between this and the next three checks, so hiding has to happen
    // within the call.
    QApplication::sendEvent(fixture.workspace.controller->view(), &leave);
    EXPECT_FALSE(fixture.state->isVisible());
    EXPECT_FALSE(fixture.state->hasHideTimer());
    EXPECT_TRUE(fixture.overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    // At once, while it still fades out.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, spot);
    // The same spot as before: the press now lands on the PDF view, and the scale stays as the
    // first click left it.
    EXPECT_EQ(presses.presses, 1);
    EXPECT_DOUBLE_EQ(fixture.view->scaleFactor(), scale);
    fixture.view->viewport()->removeEventFilter(&presses);
}

TEST(PDFControlsOverlay, GrabOfTheShownBar) {
    OverlayFixture fixture;
    fixture.showBar();
    // The pointer over zoom in, for its hover light.
    HUDButton* zoomIn = fixture.button("pdfcontrols.zoomIn");
    // The same point three times: in the button, in the window and on the screen.
    QEnterEvent enter(QPointF(5, 5), zoomIn->mapTo(fixture.workspace.window.get(), QPointF(5, 5)),
                      zoomIn->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(zoomIn, &enter);
    ASSERT_TRUE(zoomIn->isHovered());
    QApplication::processEvents();
    // Taken from the container, so the picture has the page behind the bar; the second one below
    // has the overlay alone. Only grabbing and saving are checked, not the pixels.
    const QImage grab = fixture.workspace.controller->pdfViewContainerView()->grab().toImage();
    ASSERT_FALSE(grab.isNull());
    const QString path = testsupport::screenshotPath(QStringLiteral("pdf-controls-bar.png"));
    EXPECT_TRUE(grab.save(path)) << path.toStdString();
    const QImage bar = fixture.overlay->grab().toImage();
    EXPECT_TRUE(bar.save(testsupport::screenshotPath(QStringLiteral("pdf-controls-bar-only.png"))));
}

}  // namespace
