/*
 * Drives the controller of a small generated document and checks what a user would notice: which
 * view is shown, when the controls bar appears, whether the sidebar setting lasts, which links
 * open and which page stays in view. Pointer moves are sent directly as events and time comes from
 * a clock the test sets, so the bar's timing is exact. Changes made through the manager reach the
 * views later, so those tests wait with spinUntil() before checking. Links end in a recorder
 * instead of a real browser.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QMouseEvent>

#include "WorkspaceFixture.h"
#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/pdf_and_thumbnails/PDFControlsState.h"
#include "app/pdf_and_thumbnails/ZedodAZAView.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "support/LogCapture.h"

#include <algorithm>

namespace {

using testsupport::spinUntil;

// Receives the addresses QDesktopServices would open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // In the order they arrived; the link test empties it before each case.
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by the name "open" through the meta-object system, so it has to
    // stay a slot of a Q_OBJECT class.
    void open(const QUrl& url) { opened << url; }
};

using testsupport::WorkspaceFixture;

// A clock the test moves by hand.
struct FakeClock {
    double now = 1.0;
    // The returned function reads now at each call, so a test advances time by assigning to now,
    // without handing the clock over again.
    std::function<double()> function() {
        return [this] { return now; };
    }
};

// Sends a move without touching the real pointer. sendEvent() returns only after the event was
// handled, so callers can check the bar on the next line. The position is the same each time; what
// differs between calls is the widget and the clock.
void moveMouse(QWidget* over) {
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), over->mapToGlobal(QPointF(10, 10)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(over, &move);
}

TEST(PDFViewController, TheLastPageDeletedShowsTheWelcomeViewAndANewPageTheDocument) {
    WorkspaceFixture fixture(1);
    auto& controller = *fixture.controller;
    EXPECT_TRUE(controller.pdfView()->isVisible());
    EXPECT_FALSE(controller.welcomeView()->isVisible());

    // Deleting the only page leaves an empty document, and the view change follows later through
    // the event loop.
    fixture.manager->deletePage(0);
    ASSERT_TRUE(spinUntil([&] { return controller.welcomeView()->isVisible(); }));
    EXPECT_FALSE(controller.pdfView()->isVisible());

    fixture.manager->insert(*vellumokit::ZedodAZADocument::fromData(testsupport::makeNumberedPdf(1)), 0);
    ASSERT_TRUE(spinUntil([&] { return controller.pdfView()->isVisible(); }));
    EXPECT_FALSE(controller.welcomeView()->isVisible());
    EXPECT_EQ(controller.pdfView()->document()->pageCount(), 1);
}

TEST(PDFViewController, TheControlsBarFollowsThePointerAtMostEveryTenthOfASecond) {
    WorkspaceFixture fixture(3);
    auto& controller = *fixture.controller;
    FakeClock clock;
    controller.setMediaClock(clock.function());
    fixture.window->activateWindow();
    // Activation is asynchronous, so the test goes on only once the window system has confirmed
    // it.
    ASSERT_TRUE(spinUntil([&] { return fixture.window->isActiveWindow(); }));
    vellumo::PDFControlsState* state = controller.pdfControlsState();
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(state->isVisible());

    moveMouse(controller.pdfView()->viewport());
    EXPECT_TRUE(state->isVisible()) << "the first move after showing always counts";
    EXPECT_TRUE(state->hasHideTimer());
    // Hidden by hand so that the next checks can tell whether a move brought the bar back.
    state->hideNow();
    clock.now = 1.05;
    moveMouse(controller.pdfView()->viewport());
    EXPECT_FALSE(state->isVisible()) << "0.05 s after the last counted move";
    // The tenth of a second runs from the move at 1.0, not from the ignored one at 1.05. Counted
    // from 1.05 only 0.05 s would have passed and the bar would stay hidden. In doubles 1.1 - 1.0
    // comes out slightly above 0.1, so the comparison does not fail by rounding.
    clock.now = 1.1;
    moveMouse(controller.pdfThumbnailView());
    EXPECT_TRUE(state->isVisible()) << "0.1 s after it, over the sidebar too";

    // Leaving the controller's view hides the bar at once.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(controller.view(), &leave);
    EXPECT_FALSE(state->isVisible());
    EXPECT_FALSE(state->hasHideTimer());
}

TEST(PDFViewController, ADisabledBarStaysHiddenAndComesBackOnTheNextMoveWhenEnabled) {
    WorkspaceFixture fixture(2);
    auto& controller = *fixture.controller;
    FakeClock clock;
    controller.setMediaClock(clock.function());
    fixture.window->activateWindow();
    ASSERT_TRUE(spinUntil([&] { return fixture.window->isActiveWindow(); }));

    // Stands in for the menu entry: validateMenuItem() returns whether the entry is enabled and
    // sets its check mark from the current setting.
    QAction item;
    platform::UserInterfaceItem menuItem{"togglePDFControlsHUD:", &item};
    EXPECT_TRUE(controller.validateMenuItem(menuItem));
    EXPECT_TRUE(item.isChecked()) << "on for a fresh installation";

    controller.togglePDFControlsHUD(nullptr);
    EXPECT_FALSE(controller.isPDFControlsHUDEnabled());
    EXPECT_TRUE(controller.validateMenuItem(menuItem));
    EXPECT_FALSE(item.isChecked());
    moveMouse(controller.pdfView()->viewport());
    EXPECT_FALSE(controller.pdfControlsState()->isVisible());
    // Switched off, the hosting view disappears too, not just the bar's state.
    EXPECT_FALSE(controller.pdfControlsHostingView()->isVisible());

    controller.togglePDFControlsHUD(nullptr);
    EXPECT_TRUE(controller.pdfControlsHostingView()->isVisible());
    EXPECT_FALSE(controller.pdfControlsState()->isVisible()) << "the bar itself waits for a move";
    // A full second takes the next move well past the tenth of a second, whether or not the move
    // made while disabled was counted.
    clock.now += 1;
    moveMouse(controller.pdfView()->viewport());
    EXPECT_TRUE(controller.pdfControlsState()->isVisible());
}

TEST(PDFViewController, ASidebarToggledOffStaysOffForTheNextDocument) {
    {
        WorkspaceFixture fixture(2);
        auto& controller = *fixture.controller;
        EXPECT_TRUE(controller.pdfThumbnailView()->isVisible());
        // With the sidebar shown, the document begins where the sidebar ends.
        EXPECT_EQ(controller.pdfViewContainerView()->geometry().left(), vellumo::PDFViewController::kSidebarWidth);
        controller.doToggleSidebar(nullptr);
        EXPECT_FALSE(controller.pdfThumbnailView()->isVisible());
    }
    // The first workspace is gone by now, so the choice can only come from the stored setting,
    // which the next one reads when it starts.
    EXPECT_FALSE(vellumo::UserDefaultsVellumo::shared().boolForKey(vellumokit::SidebarVisible));
    WorkspaceFixture next(2);
    EXPECT_FALSE(next.controller->pdfThumbnailView()->isVisible());
    // Without the sidebar the document takes the whole main container, with no gap left on the
    // side.
    EXPECT_EQ(next.controller->pdfViewContainerView()->geometry(), next.controller->pdfMainContainer()->rect());
}

TEST(PDFViewController, OnlyWebAndMailLinksAreOpened) {
    WorkspaceFixture fixture(1);
    UrlRecorder recorder;
    const char* schemes[] = {"https", "http", "mailto", "file", "smb", "javascript"};
    // The refused schemes get the recorder as well: a link opened by mistake is then counted here
    // instead of starting a program on the test machine.
    for (const char* scheme : schemes) QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {{"https://example.org/a", true}, {"http://example.org/b", true},
                          {"mailto:someone@example.org", true}, {"file:///etc/passwd", false},
                          {"smb://server/share", false}, {"javascript:alert(1)", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // A new capture for each link, so the counts below belong to that link alone.
        testsupport::LogCapture log;
        recorder.opened.clear();
        fixture.controller->pdfViewWillClickOnLink(fixture.controller->pdfView(), QUrl(QString::fromLatin1(c.url)));
        // An accepted link is opened once without a warning; a refused one is not opened and
        // leaves exactly one warning. The click itself is logged in both cases.
        EXPECT_EQ(recorder.opened.size(), c.opens ? 1 : 0);
        const auto warnings = log.messages(vellumo::ZvLogLevel_warning);
        EXPECT_EQ(warnings.size(), c.opens ? 0u : 1u);
        const auto infos = log.messages(vellumo::ZvLogLevel_info);
        EXPECT_NE(std::find(infos.begin(), infos.end(), "Manual open clicked URL from PDF"), infos.end());
    }
    // Handlers are registered for the whole process, while the recorder lives only in this test.
    for (const char* scheme : schemes) QDesktopServices::unsetUrlHandler(scheme);
    EXPECT_EQ(fixture.controller->pdfViewPrintJobTitle(nullptr), QStringLiteral("Vellumo.app"));
}

TEST(PDFViewController, ANewSnapshotKeepsTheViewOnItsPage) {
    WorkspaceFixture fixture(12);
    auto* view = fixture.controller->pdfView();
    view->goToPage(6);
    ASSERT_TRUE(spinUntil([&] { return view->currentPage() == 6; }));
    const std::string shown = fixture.pageId(6);
    // A page inserted before it and one rotated: the view stays on the same page.
    fixture.manager->insert(*vellumokit::ZedodAZADocument::fromData(testsupport::makeNumberedPdf(1, 50)), 0);
    // Index 0 is now the inserted page, so the page on show is not the one turned.
    fixture.manager->rotate(0, false);
    ASSERT_TRUE(spinUntil([&] { return view->document()->pageCount() == 13; }));
    // One page went in before index 6, so the same page is now at 7. Comparing the ids proves it
    // is that page and not merely the right number.
    EXPECT_EQ(view->currentPage(), 7);
    EXPECT_EQ(fixture.pageId(7), shown);
}

}  // namespace

#include "PDFViewControllerTest.moc"
