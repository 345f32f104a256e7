// The test document itself: its renders are what the view's tests read.
#include <gtest/gtest.h>

#include "platform/pdf/QtPdfTestDocument.h"
#include "platform/pdf/ViewTestPdf.h"

namespace pdfviewtest {
namespace {

TEST(QtPdfTestDocumentTest, RendersBarsWholeClippedAndRotated) {
    std::vector<TestPage> pages(3);
    pages[1].rotate = 90;
    pages[2].size = QSizeF(500, 300);
    auto document = QtPdfTestDocument::load(makeViewTestPdf(pages));
    ASSERT_EQ(document->pageCount(), 3);
    EXPECT_EQ(document->pdfPage(0)->displaySize(), QSizeF(300, 400));
    EXPECT_EQ(document->pdfPage(1)->displaySize(), QSizeF(400, 300));
    EXPECT_EQ(document->pdfPage(2)->displaySize(), QSizeF(500, 300));

    const QPointF bar = barRect().center();
    const auto whole = document->pdfPage(0)->render(2.0);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), QSize(600, 800));
    EXPECT_EQ(whole->pixelColor((bar * 2).toPoint()), barColour(0));
    EXPECT_EQ(whole->pixelColor(QPoint(500, 700)), QColor(Qt::white));

    // A clip is the same pixels as the whole render.
    const auto clipped = document->pdfPage(0)->render(2.0, QRectF(10, 10, 100, 50));
    ASSERT_TRUE(clipped);
    EXPECT_EQ(clipped->size(), QSize(200, 100));
    EXPECT_EQ(clipped->pixelColor(((bar - QPointF(10, 10)) * 2).toPoint()), barColour(0));
    EXPECT_EQ(clipped->pixelColor(QPoint(2, 2)), QColor(Qt::white));

    // Turned a quarter clockwise, the bar lies at the top right.
    const auto rotated = document->pdfPage(1)->render(1.0);
    ASSERT_TRUE(rotated);
    EXPECT_EQ(rotated->size(), QSize(400, 300));
    EXPECT_EQ(rotated->pixelColor(QPoint(400 - 40, 80)), barColour(1));
}

}  // namespace
}  // namespace pdfviewtest
