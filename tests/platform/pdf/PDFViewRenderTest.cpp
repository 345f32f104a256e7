// How the PDF view draws: on its own thread, only what is wanted, within its
// memory budget, never an image of a page's old identity.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/core/RenderPriority.h"
#include "platform/pdf/PDFViewTestSupport.h"
#include "support/Gate.h"

namespace pdfviewtest {
namespace {

// One call of the render hook, with the thread and priority it ran under.
struct Render {
    int page;
    std::uint64_t identity;
    double scale;
    std::thread::id thread;
    platform::RenderPriority priority;
};

// The render hook's record, and a way to hold the render thread.
class RenderLog {
public:
    // The hook keeps a pointer to this log, so the log has to outlive the view. The tests declare
    // it before the view for that reason.
    platform::PDFView::RenderHook hook() {
        return [this](int page, std::uint64_t identity, double scale) {
            {
                // The lock ends with this block, before the wait at the gate. Held any longer, it
                // would block renders() on the test's thread while a render is stopped.
                std::lock_guard lock(mutex_);
                renders_.push_back({page, identity, scale, std::this_thread::get_id(), platform::currentRenderPriority()});
            }
            // Neither flag is ever reset, so one log serves a single hold. After release() the
            // tests count on the open gate to let later renders through.
            if (holding_) {
                held_ = true;
                gate_.wait();
            }
        };
    }
    // Returns a copy, since the render thread may append while the caller reads.
    std::vector<Render> renders() {
        std::lock_guard lock(mutex_);
        return renders_;
    }
    void hold() { holding_ = true; }
    // The record is written before the flag is set, so once this returns true the held render is
    // already in renders().
    bool waitUntilHeld() {
        return testsupport::spinUntil([&] { return held_.load(); });
    }
    void release() { gate_.open(); }

private:
    std::mutex mutex_;
    std::vector<Render> renders_;
    std::atomic<bool> holding_{false};
    std::atomic<bool> held_{false};
    testsupport::Gate gate_;
};

// Pages without a rectangle in the current mode intersect nothing and drop out.
QSet<int> visiblePages(const platform::PDFView& view) {
    QSet<int> pages;
    for (int page = 0; page < view.document()->pageCount(); ++page) {
        if (view.pageRect(page).intersects(QRectF(view.viewport()->rect()))) pages.insert(page);
    }
    return pages;
}

// The centre of the page's bar has to be inside the viewport. A failed ASSERT leaves only this
// function, not the test that called it.
void expectBarShown(platform::PDFView& view, int page) {
    const QImage image = grab(view);
    const QPointF bar = toViewport(view, page, barRect().center());
    ASSERT_TRUE(QRectF(image.rect()).contains(bar)) << page;
    EXPECT_TRUE(near(pixel(image, bar), barColour(page)))
        << "page " << page << ": " << pixel(image, bar).name().toStdString();
    // Below the bar the page is white.
    EXPECT_TRUE(near(pixel(image, toViewport(view, page, QPointF(barRect().center().x(), barRect().bottom() + 15))),
                     Qt::white));
}

TEST(PDFViewRenderTest, GoToPageShowsThatPageRenderedOffTheMainThread) {
    auto document = QtPdfTestDocument::load(makeViewTestPdf(plainPages(12)));
    RenderLog log;
    auto view = makeView();
    view->setRenderHook(log.hook());
    // Hook and recorder are attached before the document is set, so that the first renders are
    // seen too.
    RenderedPages rendered(view.get());
    view->setDocument(document);
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        view->setDisplayMode(mode);
        // The same scale in each mode keeps the earlier renders usable. The record is not emptied
        // between modes, because page 7 may not be rendered again.
        view->setScaleFactor(1.0);
        view->goToPage(7);
        ASSERT_TRUE(rendered.waitFor(7));
        ASSERT_TRUE(waitUntilIdle(*view, visiblePages(*view), rendered));
        // Drawn from the render of an earlier mode when the scale is the same.
        expectBarShown(*view, 7);
    }
    const std::vector<Render> renders = log.renders();
    ASSERT_FALSE(renders.empty());
    // Renders are in device pixels: at 96 logical dpi and a pixel ratio of 2 the scale is 96/72 *
    // 2, about 2.67.
    const double scale = view->viewport()->logicalDpiX() / 72.0 * view->viewport()->devicePixelRatioF();
    for (const Render& render : renders) {
        // The log covers all four modes, and no render may have run on the thread that handles
        // events.
        EXPECT_NE(render.thread, std::this_thread::get_id());
        EXPECT_EQ(render.priority, platform::RenderPriority::view);
        EXPECT_EQ(render.identity, document->pdfPage(render.page)->identity());
        EXPECT_DOUBLE_EQ(render.scale, scale);
    }
}

TEST(PDFViewRenderTest, AChangedPageNeverShowsItsOldImage) {
    std::vector<TestPage> pages = plainPages(3);
    // The numbers are the pages' identities. Only page 0 gets a new one in the second document, 21
    // for 11, so only its cached image has become useless.
    auto before = QtPdfTestDocument::load(makeViewTestPdf(pages), {11, 12, 13});
    pages[0].rotate = 90;
    auto after = QtPdfTestDocument::load(makeViewTestPdf(pages), {21, 12, 13});
    RenderLog log;
    auto view = makeView();
    view->setRenderHook(log.hook());
    RenderedPages rendered(view.get());
    view->setScaleFactor(1.0);
    view->setDocument(before);
    ASSERT_TRUE(waitUntilIdle(*view, {0, 1}, rendered));
    expectBarShown(*view, 0);

    // The rotated page's render is held back: meanwhile its place is a plain page.
    log.hold();
    // Emptied before the new document is set, so that the wait for page 0 further down cannot be
    // met by its old render.
    rendered.pages.clear();
    view->setDocument(after);
    ASSERT_TRUE(log.waitUntilHeld());
    const QImage waiting = grab(*view);
    const double ppp = pixelsPerPoint(*view);
    const QRectF page = view->pageRect(0);
    EXPECT_NEAR(page.width(), 400 * ppp, 0.01);  // turned: landscape now
    // Samples every third pixel, two pixels in from the edges. Either the old bar or the new one
    // would show up as a pixel that is not white.
    for (int y = int(page.top()) + 2; y < int(page.bottom()) - 2; y += 3) {
        for (int x = int(page.left()) + 2; x < int(page.right()) - 2; x += 3) {
            ASSERT_TRUE(near(waiting.pixelColor(x, y), Qt::white, 10)) << x << "," << y;
        }
    }
    // The unchanged page keeps its render.
    expectBarShown(*view, 1);
    log.release();
    ASSERT_TRUE(rendered.waitFor(0));
    // A clockwise quarter turn takes (x, y) on the 300 by 400 page to (400 - y, x), so the bar's
    // point (80, 40) moves to (360, 80). Its old place must then be white.
    const QImage shown = grab(*view);
    // A quarter turn clockwise puts the bar at the top right.
    EXPECT_TRUE(near(pixel(shown, page.topLeft() + QPointF(400 - 40, 80) * ppp), barColour(0)));
    EXPECT_TRUE(near(pixel(shown, page.topLeft() + QPointF(80, 40) * ppp), Qt::white));
}

TEST(PDFViewRenderTest, UntilItsRenderArrivesAPageShowsItsNearestRenderScaled) {
    auto document = QtPdfTestDocument::load(makeViewTestPdf(plainPages(3)));
    RenderLog log;
    auto view = makeView();
    view->setRenderHook(log.hook());
    RenderedPages rendered(view.get());
    view->setScaleFactor(1.0);
    view->setDocument(document);
    ASSERT_TRUE(waitUntilIdle(*view, {0, 1}, rendered));

    // The hold comes before the change of scale, so the first render at 1.5 stops at the gate and
    // the view has to draw without it.
    log.hold();
    view->setScaleFactor(1.5);
    // Keeps page 0 in view after the zoom, as expectBarShown() needs its bar inside the viewport.
    view->goToPage(0);
    ASSERT_TRUE(log.waitUntilHeld());
    // The render at scale 1 stands in, drawn at the new size.
    expectBarShown(*view, 0);
    log.release();
    rendered.pages.clear();
    ASSERT_TRUE(rendered.waitFor(0));
    expectBarShown(*view, 0);
}

TEST(PDFViewRenderTest, AJumpAcrossManyPagesRendersOnlyWhatEndsUpWanted) {
    auto document = QtPdfTestDocument::load(makeViewTestPdf(plainPages(200)));
    RenderLog log;
    auto view = makeView();
    view->setRenderHook(log.hook());
    RenderedPages rendered(view.get());
    view->setScaleFactor(1.0);
    view->setDocument(document);
    ASSERT_TRUE(waitUntilIdle(*view, visiblePages(*view), rendered));

    // The thread is held on one render while the view moves three times.
    log.hold();
    view->goToPage(40);
    ASSERT_TRUE(log.waitUntilHeld());
    // The held render is already counted here, so entries from this index on were started after
    // the jumps.
    const std::size_t heldAt = log.renders().size();
    view->goToPage(100);
    view->goToPage(199);
    // Read while the thread is held, so no finished render has shortened the list.
    const std::vector<int> wanted = view->wantedPages();
    ASSERT_FALSE(wanted.empty());
    // Visible pages first, nearest the centre first.
    EXPECT_EQ(wanted.front(), view->currentPage());
    log.release();
    ASSERT_TRUE(waitUntilIdle(*view, visiblePages(*view), rendered));

    const std::vector<Render> renders = log.renders();
    QSet<int> afterJump;
    for (std::size_t i = heldAt; i < renders.size(); ++i) afterJump.insert(renders[i].page);
    const QSet<int> expected(wanted.begin(), wanted.end());
    // Neither page 100 nor the pages around 40 that were still waiting may turn up: requests the
    // view has moved away from are dropped. As these are sets, repeated renders are not noticed.
    EXPECT_EQ(afterJump, expected);
    // Within a screen of the end.
    const QRectF around = QRectF(view->viewport()->rect()).adjusted(0, -view->viewport()->height(), 0,
                                                                    view->viewport()->height());
    for (int page : afterJump) EXPECT_TRUE(view->pageRect(page).intersects(around)) << page;
    expectBarShown(*view, 199);
}

struct BudgetCase {
    const char* name;
    double scale;
    bool wholePages;  // false: pages too large to keep whole, drawn where visible
};

TEST(PDFViewRenderTest, TheCacheStaysWithinASmallBudgetAndVisiblePagesAreDrawn) {
    const BudgetCase cases[] = {{"whole pages", 1.0, true}, {"visible parts", 4.0, false}};
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = QtPdfTestDocument::load(makeViewTestPdf(plainPages(30)));
        // At 96 dpi, a pixel ratio of 1 and four bytes a pixel, a page takes about 0.8 MiB at
        // scale 1, so some seven fit. At scale 4 it would take about 13 MiB, more than the whole
        // budget.
        const std::int64_t budget = 6 * 1024 * 1024;
        RenderLog log;
        auto view = makeView(QSize(640, 700));
        view->setRenderHook(log.hook());
        view->setCacheBudget(budget);
        EXPECT_EQ(view->cacheBudget(), budget);
        view->setScaleFactor(c.scale);
        RenderedPages rendered(view.get());
        view->setDocument(document);
        // Steps of three leave two pages between stops, which the check for large pages below
        // depends on.
        for (int page = 0; page < 30; page += 3) {
            rendered.pages.clear();
            view->goToPage(page);
            ASSERT_TRUE(waitUntilIdle(*view, visiblePages(*view), rendered)) << page;
            EXPECT_LE(view->cacheBytes(), budget);
            expectBarShown(*view, page);
        }
        // The high-water mark also catches a peak between the checks in the loop, such as a new
        // image stored before an old one is dropped.
        EXPECT_LE(view->cacheHighWater(), budget);
        EXPECT_GT(view->cacheHighWater(), 0);
        const std::vector<Render> renders = log.renders();
        // Whole pages are rendered once each; large ones once per place shown.
        if (c.wholePages) {
            // Shows that the cache is really used: a view that kept almost nothing would pass the
            // upper limit as well.
            EXPECT_GT(view->cacheHighWater(), budget / 2);
        } else {
            // The stops were at pages 0, 3, 6 and so on. Any other page in the log was rendered
            // ahead, which large pages must not be.
            QSet<int> pages;
            for (const Render& r : renders) pages.insert(r.page);
            for (int page : pages) EXPECT_EQ(page % 3, 0) << "not shown, yet rendered: " << page;
        }
    }
}

TEST(PDFViewRenderTest, APageThatCannotBeRenderedIsTriedOnce) {
    auto document = QtPdfTestDocument::load(makeViewTestPdf(plainPages(4)));
    document->failPage(1);
    RenderLog log;
    auto view = makeView();
    view->setRenderHook(log.hook());
    RenderedPages rendered(view.get());
    view->setScaleFactor(1.0);
    view->setDocument(document);
    // Waits for page 0 alone, because page 1 yields no image to wait for.
    ASSERT_TRUE(waitUntilIdle(*view, {0}, rendered));
    // Each small scroll and repaint gives the view another reason to ask for the failed page.
    for (int step = 0; step < 5; ++step) {
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + 30);
        view->viewport()->repaint();
        // The list has to empty although page 1 has no image, so a failed page must leave the
        // wanted ones.
        ASSERT_TRUE(testsupport::spinUntil([&] { return view->wantedPages().empty(); }));
        QApplication::processEvents();
    }
    int tries = 0;
    for (const Render& r : log.renders()) tries += r.page == 1 ? 1 : 0;
    EXPECT_EQ(tries, 1);
    // Shown as a plain page.
    const QImage image = grab(*view);
    // The place where the bar would be is white, so the failure leaves neither a hole nor another
    // page's image.
    EXPECT_TRUE(near(pixel(image, toViewport(*view, 1, barRect().center())), Qt::white, 10));
}

TEST(PDFViewRenderTest, TheViewGoesAwayWhileItsThreadRenders) {
    auto document = QtPdfTestDocument::load(makeViewTestPdf(plainPages(4)));
    RenderLog log;
    // Set before there is a view, so that its very first render stops at the gate.
    log.hold();
    auto view = makeView();
    view->setRenderHook(log.hook());
    view->setDocument(document);
    ASSERT_TRUE(log.waitUntilHeld());
    // The render finishes while the view is being destroyed.
    std::thread releaser([&] {
        // The pause gives the main thread time to enter the view's destructor before the gate
        // opens.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        log.release();
    });
    // The gate is opened from a second thread because this one is busy here and could not do it if
    // destruction waits for the render.
    view.reset();
    // The thread uses the log by reference, so it must end before the log does.
    releaser.join();
    // Results posted for the gone view are dropped.
    QApplication::processEvents();
    // The test still shares the document, so its count can be read after the view is gone.
    EXPECT_GE(document->renderCount(), 1);
}

}  // namespace
}  // namespace pdfviewtest
