// What users do with the PDF view: follow links, select and copy text, and
// use its context menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

#include "platform/pdf/PDFViewTestSupport.h"

namespace pdfviewtest {
namespace {

// Stands in for the application's delegate and only records the addresses it is given, so a
// clicked link opens nothing.
class RecordingDelegate : public platform::PDFViewDelegate {
public:
    void pdfViewWillClickOnLink(platform::PDFView* view, const QUrl& url) override { clicked.push_back(url); }
    QString pdfViewPrintJobTitle(platform::PDFView*) override { return QStringLiteral("Test"); }
    std::vector<QUrl> clicked;
};

// A subclass that stores the choices of the menu, as the application's does.
class RememberingView : public platform::PDFView {
public:
    // The choice is recorded first and then passed to the base class, so the view still changes as
    // usual.
    void setDisplayMode(int mode) override {
        chosenModes.push_back(mode);
        platform::PDFView::setDisplayMode(mode);
    }
    void setAutoScales(bool autoScales) override {
        chosenAutoScales.push_back(autoScales);
        platform::PDFView::setAutoScales(autoScales);
    }
    std::vector<int> chosenModes;
    std::vector<bool> chosenAutoScales;
};

// Both link areas are in page points from the top left. They span x 20 to 170 and y 140 to 164 or
// 200 to 224, clear of the text above them and of the blank spot at (250, 350) that the tests
// click.
const QRectF kUriLink(20, 140, 150, 24);
const QRectF kGoToLink(20, 200, 150, 24);
const QString kSelectable = QStringLiteral("Selectable words");

std::vector<TestPage> linkedPages() {
    std::vector<TestPage> pages = plainPages(6);
    pages[0].text = kSelectable.toStdString();
    // A link has either an address and page -1, or an empty address and a zero-based target page,
    // here 4.
    pages[0].links = {{kUriLink, "https://example.org/help?a=1", -1}, {kGoToLink, "", 4}};
    return pages;
}

class PDFViewInteractionTest : public ::testing::Test {
protected:
    void SetUp() override {
        document = QtPdfTestDocument::load(makeViewTestPdf(linkedPages()));
        view = makeView();
        view->setDelegate(&delegate);
        view->setScaleFactor(1.0);
        view->setDocument(document);
    }
    // Press and release share one point with no move between, which keeps this a click and not a
    // drag. In Qt the release names the left button as its cause but no longer lists it as held.
    void click(QPointF point) {
        sendMouse(view->viewport(), QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton);
        sendMouse(view->viewport(), QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton);
    }
    // The moves carry no causing button, only the held one, as Qt reports them during a drag.
    // Going through the midpoint gives the view two moves before the release.
    void drag(QPointF from, QPointF to) {
        sendMouse(view->viewport(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        sendMouse(view->viewport(), QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        sendMouse(view->viewport(), QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        sendMouse(view->viewport(), QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    // Needs page 0 in view, because toViewport() maps page points to where that page lies now. The
    // drag runs at y 94, six points above the baseline, and so through the letters.
    void selectTheWords() {
        // The text's baseline is 100 points from the top, in 18-point type;
        // QtPdf selects between characters near both ends.
        drag(toViewport(*view, 0, QPointF(18, 94)), toViewport(*view, 0, QPointF(158, 94)));
    }

    // Members are destroyed in reverse order, so the view goes before the document it shows and
    // the delegate it was given by address. Keep the view last.
    RecordingDelegate delegate;
    std::shared_ptr<QtPdfTestDocument> document;
    std::unique_ptr<platform::PDFView> view;
};

TEST_F(PDFViewInteractionTest, AnAddressLinkGoesToTheDelegateAndAPageLinkMovesTheView) {
    const QPointF uri = toViewport(*view, 0, kUriLink.center());
    // A move without a held button is plain hovering, which is enough to change the cursor.
    sendMouse(view->viewport(), QEvent::MouseMove, uri, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::PointingHandCursor);
    click(uri);
    ASSERT_EQ(delegate.clicked.size(), 1u);
    EXPECT_EQ(delegate.clicked[0], QUrl("https://example.org/help?a=1"));
    EXPECT_EQ(view->currentPage(), 0);

    const QPointF plain = toViewport(*view, 0, QPointF(250, 350));
    sendMouse(view->viewport(), QEvent::MouseMove, plain, Qt::NoButton, Qt::NoButton);
    // The cursor was a hand a moment ago, so this checks that leaving the link puts it back.
    EXPECT_NE(view->viewport()->cursor().shape(), Qt::PointingHandCursor);
    click(plain);
    EXPECT_EQ(delegate.clicked.size(), 1u);

    click(toViewport(*view, 0, kGoToLink.center()));
    // The page link is followed inside the view: the delegate's count stays at the 1 left by the
    // address link.
    EXPECT_EQ(delegate.clicked.size(), 1u);
    EXPECT_EQ(view->currentPage(), 4);
    EXPECT_NEAR(view->pageRect(4).top(), 0.0, 1.0);
}

TEST_F(PDFViewInteractionTest, SelectedTextIsCopiedByKeyAndMenuAndAClickClearsIt) {
    selectTheWords();
    ASSERT_TRUE(view->hasSelection());
    EXPECT_EQ(view->selectedText().trimmed(), kSelectable);

    // Taken while the words are still selected, to be compared with an image made after the click
    // clears them.
    const QImage selected = grab(*view);

    // The placeholder text proves that the key itself wrote to the clipboard. It is put back
    // before the menu is tried, since the first copy would otherwise satisfy the second check.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().trimmed(), kSelectable);

    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // The caller owns the menu that menuForEvent() returns, and its actions die with it.
    std::unique_ptr<QMenu> menu(view->menuForEvent(QPoint(20, 20)));
    QAction* copy = menu->findChild<QAction*>("copy:");
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isEnabled());
    copy->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().trimmed(), kSelectable);

    click(toViewport(*view, 0, QPointF(250, 350)));
    EXPECT_FALSE(view->hasSelection());
    // The selection was drawn as a highlight over the words only.
    const QImage cleared = grab(*view);
    // The measured area is a little smaller than the drag, x 22 to 155 and y 88 to 99, so that it
    // stays within the highlight.
    const QRect words = QRectF(toViewport(*view, 0, QPointF(22, 88)), toViewport(*view, 0, QPointF(155, 99))).toRect();
    int changed = 0;
    // QRect's bottom() and right() name the last row and column inside the rectangle, hence the
    // inclusive loops.
    for (int y = words.top(); y <= words.bottom(); ++y) {
        for (int x = words.left(); x <= words.right(); ++x) changed += selected.pixel(x, y) != cleared.pixel(x, y) ? 1 : 0;
    }
    // More than half the pixels must differ, which asks for a filled highlight behind the letters
    // and leaves room for pixels that look the same either way.
    EXPECT_GT(changed, words.width() * words.height() / 2);
    const QPoint elsewhere = toViewport(*view, 0, QPointF(250, 300)).toPoint();
    EXPECT_EQ(selected.pixel(elsewhere), cleared.pixel(elsewhere));
    EXPECT_TRUE(view->selectedText().isEmpty());
    // With nothing selected the copy item stays in the menu but is disabled.
    std::unique_ptr<QMenu> after(view->menuForEvent(QPoint(20, 20)));
    EXPECT_FALSE(after->findChild<QAction*>("copy:")->isEnabled());
}

TEST(PDFViewMenuTest, TheContextMenuOffersTheViewsChoicesWithTheirCheckMarks) {
    auto document = QtPdfTestDocument::load(makeViewTestPdf(plainPages(4)));
    RememberingView view;
    view.resize(600, 700);
    view.show();
    view.setDocument(document);
    // The items are compared by object name, in order. An empty string stands for a separator.
    const QStringList expectedOrder = {"copy:",
                                       "",
                                       "setPDFDisplayModeSingle:",
                                       "setPDFDisplayModeSingleContinuous:",
                                       "setPDFDisplayModeTwoUp:",
                                       "setPDFDisplayModeTwoUpContinuous:",
                                       "",
                                       "togglePDFAutoScales:",
                                       "setPDFActualSize:",
                                       "zoomIn:",
                                       "zoomOut:"};
    // Skips "copy:" and the separator and takes the next four names, so that an index in this list
    // equals the display mode's number.
    const QStringList modeSelectors = expectedOrder.mid(2, 4);
    struct Case {
        int mode;
        bool autoScales;
    };
    for (const Case c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{3, false}}) {
        SCOPED_TRACE(c.mode);
        // The qualified calls bypass the overrides of RememberingView, so this setup is not
        // recorded as a choice.
        view.platform::PDFView::setDisplayMode(c.mode);
        view.platform::PDFView::setAutoScales(c.autoScales);
        std::unique_ptr<QMenu> menu(view.menuForEvent(QPoint(30, 30)));
        QStringList names;
        for (QAction* action : menu->actions()) {
            names << (action->isSeparator() ? QString() : action->objectName());
            EXPECT_TRUE(action->isSeparator() || !action->text().isEmpty());
        }
        EXPECT_EQ(names, expectedOrder);
        for (int mode = 0; mode < 4; ++mode) {
            QAction* action = menu->findChild<QAction*>(modeSelectors[mode]);
            EXPECT_TRUE(action->isCheckable());
            // Just one mode item may be checked: in mode 2 the third is, and the other three are
            // not.
            EXPECT_EQ(action->isChecked(), mode == c.mode) << mode;
        }
        QAction* fit = menu->findChild<QAction*>("togglePDFAutoScales:");
        EXPECT_TRUE(fit->isCheckable());
        EXPECT_EQ(fit->isChecked(), c.autoScales);
        EXPECT_FALSE(menu->findChild<QAction*>("setPDFActualSize:")->isCheckable());
    }
    std::unique_ptr<QMenu> menu(view.menuForEvent(QPoint(30, 30)));
    EXPECT_EQ(menu->findChild<QAction*>("setPDFDisplayModeTwoUp:")->text(), QStringLiteral("Two Pages"));

    // The items go through the virtual setters, so a subclass stores them.
    view.chosenModes.clear();
    view.chosenAutoScales.clear();
    // The loop ended in mode 3 with automatic scaling off, so this choice and the toggle both
    // change something: the records become 2 and true.
    menu->findChild<QAction*>("setPDFDisplayModeTwoUp:")->trigger();
    menu->findChild<QAction*>("togglePDFAutoScales:")->trigger();
    EXPECT_EQ(view.chosenModes, std::vector<int>{2});
    EXPECT_EQ(view.chosenAutoScales, std::vector<bool>{true});
    EXPECT_EQ(view.displayMode(), 2);
    EXPECT_TRUE(view.autoScales());
    // Zooming by hand ends automatic scaling, which the toggle above has just turned on.
    menu->findChild<QAction*>("zoomIn:")->trigger();
    EXPECT_FALSE(view.autoScales());
    const double zoomed = view.scaleFactor();
    menu->findChild<QAction*>("zoomOut:")->trigger();
    EXPECT_LT(view.scaleFactor(), zoomed);
}

}  // namespace
}  // namespace pdfviewtest
