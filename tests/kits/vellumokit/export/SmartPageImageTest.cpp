/*
 * Draws pages to images and checks their size, resolution and a few sample pixels. The documents
 * are built in memory and opened through a manager or directly, and their pages go to
 * smartPageImage, smartPageThumbnail or smartOCRImage. A black mark at a known place shows whether
 * the right page was drawn, and the right way round.
 */
#include <gtest/gtest.h>

#include "kits/vellumokit/render/ImageHelpers.h"
#include "kits/vellumokit/PdfFixtures.h"
#include "kits/vellumokit/export/SmartPageImage.h"
#include "kits/vellumokit/document/ZedodAZADocument.h"
#include "kits/vellumokit/document/ZedodAZADocumentManager.h"
#include "kits/vellumokit/render/PDFPageRenderer.h"
#include "support/LogCapture.h"

using namespace vellumokit;

namespace {

// Takes image coordinates from the top left, cut to whole pixels; a grey value under 64 of 255
// counts as dark.
bool isDark(const QImage& image, double x, double y) { return qGray(image.pixel(int(x), int(y))) < 64; }

}  // namespace

TEST(SmartPageImage, RendersThePageWithTheManagersRotation) {
    ZedodAZADocumentManager manager;
    ASSERT_TRUE(manager.read(testsupport::pdfWithPages({testsupport::pageWithMark(), testsupport::pageWithText("x")})));
    auto upright = smartPageImage(*manager.document()->page(0), 150);
    ASSERT_TRUE(upright.has_value());
    // Letter is 612 x 792 points: 612 * 150 / 72 = 1275 and 792 * 150 / 72 = 1650.
    EXPECT_EQ(upright->size(), QSize(1275, 1650));
    EXPECT_DOUBLE_EQ(dpi(*upright), 150.0);
    EXPECT_TRUE(isDark(*upright, 125 * 150 / 72.0, 172 * 150 / 72.0));

    // Rotated right and not committed: drawn from the page's source with the turn on top.
    ASSERT_TRUE(manager.rotate(0, false));
    auto turned = smartPageImage(*manager.document()->page(0), 72);
    ASSERT_TRUE(turned.has_value());
    EXPECT_EQ(turned->size(), QSize(792, 612));
    // A right turn takes (x, y) to (792 - y, x), so the mark at (125, 172) moves to (620, 125).
    // Swapping x and y alone would put it at (172, 125).
    EXPECT_TRUE(isDark(*turned, 620, 125));
    EXPECT_FALSE(isDark(*turned, 172, 125));

    auto thumbnail = smartPageThumbnail(*manager.document()->page(0), QSize(296, 296));
    ASSERT_TRUE(thumbnail.has_value());
    EXPECT_EQ(thumbnail->width(), 296);
    // 296 * 612 / 792 is 228.7, so a height rounded either way passes.
    EXPECT_NEAR(thumbnail->height(), 296.0 * 612 / 792, 1.0);
}

TEST(SmartPageImage, OCRImageOfAPdfPageAndOfAnImagePage) {
    ZedodAZADocumentManager manager;
    ASSERT_TRUE(manager.read(testsupport::pdfWithPages({testsupport::pageWithMark()})));
    QImage picture(400, 200, QImage::Format_RGB32);
    picture.fill(Qt::white);
    setDpi(picture, 150);
    ASSERT_TRUE(manager.insert(ZedodAZAPageImage(picture), -1, ZedodAZAPageMeta()).has_value());

    auto pdfPage = manager.meta(std::int64_t(0));
    ASSERT_TRUE(pdfPage.has_value());
    auto rendered = smartOCRImage(*pdfPage);
    ASSERT_TRUE(rendered.has_value());
    EXPECT_EQ(rendered->size(), QSize(2550, 3300));  // Letter at 300 dpi
    EXPECT_DOUBLE_EQ(dpi(*rendered), kOCRRenderDpi);

    // The insert at -1 put the picture behind the one page there was, so it is page 1.
    auto imagePage = manager.meta(std::int64_t(1));
    ASSERT_TRUE(imagePage.has_value());
    auto own = smartOCRImage(*imagePage);
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->size(), QSize(400, 200));  // its own pixels, not a render
    EXPECT_DOUBLE_EQ(dpi(*own), 150.0);
    EXPECT_EQ(pointSize(*own), QSizeF(192, 96));

    EXPECT_FALSE(smartOCRImage(ZedodAZAPageMeta()).has_value());
}

TEST(SmartPageImage, HostilePageSizeFailsTheRenderNotTheProcess) {
    // 14400 points are 200 inches, or 60000 pixels a side at 300 dpi: 3.6 billion pixels.
    auto document = ZedodAZADocument::fromData(testsupport::pdfWithPages({{"[0 0 14400 14400]", "", 0}}));
    ASSERT_TRUE(document);
    EXPECT_FALSE(smartPageImage(*document->page(0), 300).has_value());
}

// A page too large for a 300-dpi render is recognised at the most the
// renderer takes, with a line saying so, rather than not at all.
TEST(SmartPageImage, OCRImageOfAPageTooLargeFor300DpiIsTheMostThatFits) {
    struct Case {
        const char* name;
        std::string mediaBox;
        double dpi;
    };
    // Each dpi is the highest whole number within the cap of 67.1 million pixels. 25 x 50 inches
    // take 66.7 million at 231 dpi and 67.3 at 232; 200 x 200 inches take 64 million at 40 dpi and
    // 67.2 at 41.
    const Case cases[] = {
        {"poster of 25 x 50 inches", "[0 0 1800 3600]", 231},
        {"the largest page PDF allows", "[0 0 14400 14400]", 40},
    };
    for (const Case& c : cases) {
        // The black box's lower left corner is 100 points from the left and 200 from the bottom.
        auto document =
            ZedodAZADocument::fromData(testsupport::pdfWithPages({{c.mediaBox, "0 0 0 rg 100 200 50 40 re f", 0}}));
        ASSERT_TRUE(document) << c.name;
        testsupport::LogCapture log(testsupport::LogCapture::Source::kits);
        auto image = smartOCRImage(document->metas().at(0), 3);
        ASSERT_TRUE(image.has_value()) << c.name;
        EXPECT_DOUBLE_EQ(dpi(*image), c.dpi) << c.name;
        EXPECT_LE(double(image->width()) * image->height(), PDFPageRenderer::kMaxPixelCount) << c.name;
        EXPECT_TRUE(log.contains("#ocr Page 3 is recognised at " + std::to_string(int(c.dpi)) +
                                 " dpi instead of 300 dpi"))
            << c.name;
        const double scale = c.dpi / 72, height = image->height();
        // The box spans 100 to 150 points across and 200 to 240 up, so (125, 220) is its middle.
        // Image rows count down from the top, hence the subtraction from the height.
        EXPECT_TRUE(isDark(*image, 125 * scale, height - 220 * scale)) << c.name;
        EXPECT_FALSE(isDark(*image, 175 * scale, height - 220 * scale)) << c.name;
    }
}

TEST(SmartPageImage, PagesOfSeveralDocumentsInTurnEachShowTheirOwn) {
    auto marked = ZedodAZADocument::fromData(testsupport::pdfWithPages({testsupport::pageWithMark()}));
    auto blank = ZedodAZADocument::fromData(testsupport::pdfWithPages({testsupport::pageWithText("x")}));
    ASSERT_TRUE(marked && blank);
    // Taking turns makes each draw follow one of the other document, so a page held over from the
    // call before would show up here.
    for (int round = 0; round < 3; ++round) {
        auto first = smartPageImage(*marked->page(0), 72);
        auto second = smartPageImage(*blank->page(0), 72);
        ASSERT_TRUE(first && second);
        EXPECT_TRUE(isDark(*first, 125, 172));
        EXPECT_FALSE(isDark(*second, 125, 172));
    }
}
