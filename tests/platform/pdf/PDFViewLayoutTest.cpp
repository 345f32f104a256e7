// Where the PDF view puts its pages: the four display modes, fitting, zoom
// and the pages found at points.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/pdf/PDFViewTestSupport.h"

namespace pdfviewtest {
namespace {

// The space between pages in viewport pixels. It grows with the scale factor, so tests at other
// scales multiply it.
constexpr double kGap = 8.0;  // at scale 1

class PDFViewLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<TestPage> pages = plainPages(5);
        // One page differs in shape so that rows have unequal widths and heights: it is wider than
        // its 300 by 400 neighbours, and it is not in the first row.
        pages[3].size = QSizeF(400, 300);  // landscape
        document = QtPdfTestDocument::load(makeViewTestPdf(pages));
        view = makeView();
        view->setDocument(document);
    }
    std::shared_ptr<QtPdfTestDocument> document;
    std::unique_ptr<platform::PDFView> view;
};

// What one display mode should look like. An empty list of pairs means that relation is not
// checked for the mode.
struct ModeCase {
    int mode;
    int shownPage;              // goToPage() before looking
    std::vector<int> laidOut;   // pages with a rectangle
    std::vector<std::pair<int, int>> sideBySide;  // left, right pairs in one row
    std::vector<std::pair<int, int>> above;       // upper, lower pairs
};

TEST_F(PDFViewLayoutTest, PageRectanglesOfTheFourModes) {
    // The paged modes open on page 3, which proves that pages 0 and 1 get no rectangle. With five
    // pages the last row of two-up holds page 4 alone.
    const ModeCase cases[] = {
        {platform::PDFView::singlePage, 3, {3}, {}, {}},
        {platform::PDFView::singlePageContinuous, 0, {0, 1, 2, 3, 4}, {}, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},
        {platform::PDFView::twoUp, 3, {2, 3}, {{2, 3}}, {}},
        {platform::PDFView::twoUpContinuous, 0, {0, 1, 2, 3, 4}, {{0, 1}, {2, 3}}, {{0, 2}, {1, 3}, {2, 4}}},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.mode);
        view->setDisplayMode(c.mode);
        EXPECT_EQ(view->displayMode(), c.mode);
        view->goToPage(c.shownPage);
        const double ppp = pixelsPerPoint(*view);
        for (int page = 0; page < 5; ++page) {
            const bool expected = std::find(c.laidOut.begin(), c.laidOut.end(), page) != c.laidOut.end();
            const QRectF rect = view->pageRect(page);
            // An empty rectangle is how the view says that a page is not laid out in the current
            // mode.
            EXPECT_EQ(!rect.isEmpty(), expected) << "page " << page;
            if (!expected) continue;
            // A page's rectangle is its size in points times the pixels per point, without the gap
            // around it.
            const QSizeF size = document->pdfPage(page)->displaySize() * ppp;
            EXPECT_NEAR(rect.width(), size.width(), 0.01);
            EXPECT_NEAR(rect.height(), size.height(), 0.01);
        }
        for (auto [left, right] : c.sideBySide) {
            EXPECT_NEAR(view->pageRect(right).left() - view->pageRect(left).right(), kGap, 0.01);
            // Pages of a row are aligned by their centres, which matters for the row of pages 2
            // and 3, whose heights differ.
            EXPECT_NEAR(view->pageRect(right).center().y(), view->pageRect(left).center().y(), 0.01);
        }
        for (auto [upper, lower] : c.above) {
            // Only a lower bound, because a short page is centred in its row. Page 3 is 100 points
            // shorter than page 2, so it starts 50 points further below page 1 than the gap alone.
            EXPECT_GE(view->pageRect(lower).top() - view->pageRect(upper).bottom(), kGap - 0.01);
        }
        if (c.mode == platform::PDFView::singlePageContinuous) {
            // One column, centred, a gap between pages of one height.
            EXPECT_NEAR(view->pageRect(1).top() - view->pageRect(0).bottom(), kGap, 0.01);
            for (int page = 1; page < 5; ++page) {
                EXPECT_NEAR(view->pageRect(page).center().x(), view->pageRect(0).center().x(), 0.01);
            }
        }
        EXPECT_TRUE(view->pageRect(c.shownPage).intersects(QRectF(view->viewport()->rect())));
    }
}

TEST_F(PDFViewLayoutTest, AutoScalingFitsEachModeAgainAfterAResize) {
    // A tall, a wide and a narrow window, so that width and height take turns as the limit.
    const QSize sizes[] = {QSize(640, 800), QSize(900, 500), QSize(420, 900)};
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        view->setDisplayMode(mode);
        view->setAutoScales(true);
        view->goToPage(0);
        for (QSize size : sizes) {
            view->resize(size);
            // Lets the resize and any layout it causes finish before the geometry is read.
            QApplication::processEvents();
            const QSizeF area = view->viewport()->size();
            const double gap = kGap * view->scaleFactor();
            const bool twoUp = mode >= 2;
            // The first row stands for what a paged mode shows: one page, or pages 0 and 1
            // together.
            const QRectF row = twoUp ? view->pageRect(0).united(view->pageRect(1)) : view->pageRect(0);
            if (mode == 1 || mode == 3) {
                // The widest row (the landscape page's) fills the width.
                const int widest = mode == 1 ? 3 : 2;
                // In two-up the row of pages 2 and 3 is 300 + 400 = 700 points wide against 600
                // for the first, so it decides the scale.
                const QRectF widestRow = mode == 1 ? view->pageRect(3) : view->pageRect(2).united(view->pageRect(3));
                EXPECT_NEAR(widestRow.width() + 2 * gap, area.width(), 1.0) << widest;
            } else {
                // Paged modes must fit in both directions, with a gap on either side and a pixel
                // of rounding allowed.
                EXPECT_LE(row.width() + 2 * gap, area.width() + 1.0);
                EXPECT_LE(row.height() + 2 * gap, area.height() + 1.0);
                // Fitting alone would also accept a scale that is far too small, so one direction
                // has to be filled.
                const bool fillsOne = std::abs(row.width() + 2 * gap - area.width()) < 1.0 ||
                                      std::abs(row.height() + 2 * gap - area.height()) < 1.0;
                EXPECT_TRUE(fillsOne) << row.width() << "x" << row.height() << " in " << area.width() << "x"
                                      << area.height();
                // A fitted row leaves nothing to scroll.
                EXPECT_EQ(view->verticalScrollBar()->maximum(), 0);
            }
        }
    }
}

TEST_F(PDFViewLayoutTest, ZoomStepsClampAndActualSize) {
    view->setAutoScales(true);
    QApplication::processEvents();
    const double fitted = view->scaleFactor();
    view->zoomIn();
    EXPECT_FALSE(view->autoScales());
    // One step multiplies the scale by the square root of 2, so two steps double it, and zooming
    // out undoes a step.
    EXPECT_NEAR(view->scaleFactor(), fitted * std::sqrt(2.0), 1e-9);
    view->zoomOut();
    EXPECT_NEAR(view->scaleFactor(), fitted, 1e-9);

    // Pairs of the scale asked for and the one in effect. Values outside 0.1 to 10 are clamped,
    // not refused, and that includes negative ones.
    const std::pair<double, double> clamps[] = {{100, 10}, {0.001, 0.1}, {2.5, 2.5}, {-3, 0.1}};
    for (auto [asked, got] : clamps) {
        view->setScaleFactor(asked);
        EXPECT_DOUBLE_EQ(view->scaleFactor(), got) << asked;
    }
    // From 0.1 to 10 is a factor of 100, which takes 14 steps. The remaining steps show that the
    // limit holds.
    for (int i = 0; i < 30; ++i) view->zoomIn();
    EXPECT_DOUBLE_EQ(view->scaleFactor(), platform::PDFView::kMaxScale);
    EXPECT_FALSE(view->canZoomIn());
    EXPECT_TRUE(view->canZoomOut());
    for (int i = 0; i < 30; ++i) view->zoomOut();
    EXPECT_DOUBLE_EQ(view->scaleFactor(), platform::PDFView::kMinScale);
    EXPECT_FALSE(view->canZoomOut());

    // Actual size: a page's printed size at the screen's logical dpi.
    std::unique_ptr<QMenu> menu(view->menuForEvent(QPoint(10, 10)));
    menu->findChild<QAction*>("setPDFActualSize:")->trigger();
    EXPECT_DOUBLE_EQ(view->scaleFactor(), 1.0);
    // A 300-point page is 300/72 inches wide, which makes 400 pixels at 96 dpi.
    EXPECT_NEAR(view->pageRect(0).width(), 300.0 * view->viewport()->logicalDpiX() / 72.0, 0.01);
}

TEST_F(PDFViewLayoutTest, PagesAtPointsAndTheNearestFromTheGap) {
    view->setScaleFactor(1.0);
    const QRectF first = view->pageRect(0);
    const QRectF second = view->pageRect(1);
    const int x = int(first.center().x());
    struct Case {
        QPoint point;
        int exact;
        int nearest;
    };
    // The gap is 8 pixels here, so a point 2 pixels from one page is about 6 from the other and
    // the nearest is clear.
    const Case cases[] = {
        {first.center().toPoint(), 0, 0},
        {QPoint(x, int(first.bottom() + 2)), -1, 0},   // in the gap, nearer the first page
        {QPoint(x, int(second.top() - 2)), -1, 1},     // in the gap, nearer the second
        {QPoint(int(first.right() + 4), int(second.center().y())), -1, 1},  // beside a page
        {QPoint(int(second.center().x()), int(second.top() + 3)), 1, 1},
    };
    for (const Case& c : cases) {
        // With false the point has to lie on a page, otherwise the answer is -1. With true the
        // closest page is returned instead.
        EXPECT_EQ(view->pageAtPoint(c.point, false), c.exact) << c.point.x() << "," << c.point.y();
        EXPECT_EQ(view->pageAtPoint(c.point, true), c.nearest) << c.point.x() << "," << c.point.y();
    }
}

TEST_F(PDFViewLayoutTest, CurrentPageFollowsTheCentreAndGoToPageShowsThePageTop) {
    view->setScaleFactor(1.0);
    QList<int> changes;
    QObject::connect(view.get(), &platform::PDFView::currentPageChanged, [&](int page) { changes << page; });
    // The order goes forward, forward and back, over more than one page at a time. Each jump may
    // report its target only, not the pages passed on the way.
    for (int page : {2, 3, 1}) {
        view->goToPage(page);
        EXPECT_EQ(view->currentPage(), page);
        EXPECT_NEAR(view->pageRect(page).top(), 0.0, 1.0);
    }
    // Compared at this point because the connection stays in place and the moves below would add
    // to the list.
    EXPECT_EQ(changes, (QList<int>{2, 3, 1}));
    // The last page cannot come higher than the end of the pages allows.
    view->goToPage(4);
    // Page 4 is too short to fill the viewport from its top, so the scroll bar stops at its end.
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());

    // Modes 0 and 2 turn pages: past the end of the shown one comes the next.
    view->setDisplayMode(platform::PDFView::singlePage);
    // A fitted page has nothing left to scroll, so each key press or wheel step below turns a page
    // at once.
    view->setAutoScales(true);
    QApplication::processEvents();
    view->goToPage(0);
    QTest::keyClick(view.get(), Qt::Key_PageDown);
    EXPECT_EQ(view->currentPage(), 1);
    // An angle delta of -120 is one notch of a common wheel, towards the user, which scrolls down.
    QWheelEvent down(QPointF(50, 50), view->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &down);
    EXPECT_EQ(view->currentPage(), 2);
    QTest::keyClick(view.get(), Qt::Key_Up);
    EXPECT_EQ(view->currentPage(), 1);
    QTest::keyClick(view.get(), Qt::Key_End);
    EXPECT_EQ(view->currentPage(), 4);
    QTest::keyClick(view.get(), Qt::Key_Home);
    EXPECT_EQ(view->currentPage(), 0);

    // Still on page 0, so the first row is shown and one key press moves on by a whole row, to
    // pages 2 and 3.
    view->setDisplayMode(platform::PDFView::twoUp);
    QApplication::processEvents();
    QTest::keyClick(view.get(), Qt::Key_PageDown);
    EXPECT_FALSE(view->pageRect(2).isEmpty());
    EXPECT_FALSE(view->pageRect(3).isEmpty());
    // Pages of a row that is not shown lose their rectangles.
    EXPECT_TRUE(view->pageRect(0).isEmpty());
    QTest::keyClick(view.get(), Qt::Key_PageUp);
    EXPECT_FALSE(view->pageRect(0).isEmpty());
}

}  // namespace
}  // namespace pdfviewtest
