/*
 * Builds small PDFs in memory, loads them with PDFPageRenderer and checks what comes back by
 * sampling pixels, comparing sizes and reading text and log lines. The first step is fromData,
 * whose result is tested before use because unreadable bytes give an empty one; render,
 * renderToFit and text then take zero-based page indexes. Refused renders show up as an empty
 * optional, not as a blank image. Expected positions are worked out in points from the page's top
 * left and scaled by dpi / 72 to reach pixels.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "kits/vellumokit/render/ImageHelpers.h"
#include "kits/vellumokit/render/PDFPageRenderer.h"
#include "support/LogCapture.h"
#include "kits/vellumokit/PdfFixtures.h"

using vellumokit::PDFPageRenderer;

namespace {

// Coordinates are cut down to whole pixels, and a grey level below 64 of 255 counts as dark, so a
// black mark passes without having to be exactly black.
bool isDark(const QImage& image, double x, double y) { return qGray(image.pixel(int(x), int(y))) < 64; }

}  // namespace

TEST(PDFPageRenderer, RendersAtTheResolutionWithTheMarkInPlace) {
    const QByteArray pdf = testsupport::pdfWithPages({testsupport::pageWithMark()});
    auto renderer = PDFPageRenderer::fromData(pdf);
    ASSERT_TRUE(renderer);
    ASSERT_EQ(renderer->pageCount(), 1);
    for (double dpi : {72.0, 150.0, 300.0}) {
        SCOPED_TRACE(dpi);
        auto image = renderer->render(0, dpi);
        ASSERT_TRUE(image.has_value());
        // A point is 1/72 inch, so 150 dpi gives a scale of about 2.083 and the 612 x 792 page
        // becomes 1275 x 1650 pixels.
        const double scale = dpi / 72.0;
        EXPECT_EQ(image->width(), std::lround(612 * scale));
        EXPECT_EQ(image->height(), std::lround(792 * scale));
        EXPECT_DOUBLE_EQ(vellumokit::dpi(*image), dpi);
        // The box spans x 100..150 and, counted from the top, y 152..192 points.
        EXPECT_TRUE(isDark(*image, 125 * scale, 172 * scale));
        // Two points inside opposite corners, so a box that is shifted or scaled wrongly fails
        // even where its centre is still covered.
        EXPECT_TRUE(isDark(*image, 102 * scale, 154 * scale));
        EXPECT_TRUE(isDark(*image, 148 * scale, 190 * scale));
        // Just outside it on every side, and far away, the paper is white.
        for (auto [x, y] : std::vector<std::pair<double, double>>{
                 {97, 172}, {153, 172}, {125, 149}, {125, 195}, {10, 10}, {600, 780}}) {
            EXPECT_EQ(image->pixel(int(x * scale), int(y * scale)), qRgb(255, 255, 255)) << x << "," << y;
        }
    }
}

TEST(PDFPageRenderer, RotatedPageIsDrawnTurned) {
    auto page = testsupport::pageWithMark();
    page.rotate = 90;
    auto image = PDFPageRenderer::renderPage(testsupport::pdfWithPages({page}), 0, 72);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(792, 612));
    // Turned clockwise, the box's PDF corner (100..150, 600..640) lands at x 600..640, y 100..150.
    EXPECT_TRUE(isDark(*image, 620, 125));
    // This is where the box would land if the axes were merely swapped, or the page mirrored: 792
    // - 620 = 172.
    EXPECT_FALSE(isDark(*image, 172, 125));
}

TEST(PDFPageRenderer, ThumbnailFitsTheBox) {
    auto renderer = PDFPageRenderer::fromData(testsupport::pdfWithPages({testsupport::pageWithMark()}));
    ASSERT_TRUE(renderer);
    auto image = renderer->renderToFit(0, QSize(296, 296));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->height(), 296);
    EXPECT_LE(image->width(), 296);
    // The height limits the fit: 296 / 792 scales the 612-point width to about 228.7, and the
    // tolerance of one pixel allows rounding either way.
    EXPECT_NEAR(image->width(), 296.0 * 612 / 792, 1.0);
}

TEST(PDFPageRenderer, HostilePageSizeIsRefusedByTheCap) {
    // 14400 points is the largest page the format allows; with a user unit, or
    // simply at 300 dpi, the render would need gigabytes.
    const QByteArray pdf = testsupport::pdfWithPages({{"[0 0 14400 14400]", "0 0 0 rg 0 0 10 10 re f", 0}});
    auto renderer = PDFPageRenderer::fromData(pdf);
    ASSERT_TRUE(renderer);
    // Capture has to begin before the refused renders, since their log line is checked afterwards.
    testsupport::LogCapture log(testsupport::LogCapture::Source::kits);
    EXPECT_FALSE(renderer->render(0, 300).has_value());
    EXPECT_FALSE(renderer->render(0, 72).has_value());  // 200 x 200 inches is 207 megapixels at 72 dpi
    EXPECT_TRUE(log.contains("Refused to render page 0 of 14400 x 14400 points at 72 dpi"));
    // The same page renders when the output is small, so the limit concerns the pixels asked for
    // and not the page's own size.
    auto small = renderer->renderToFit(0, QSize(296, 296));
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->size(), QSize(296, 296));
}

TEST(PDFPageRenderer, RefusesBadInput) {
    EXPECT_FALSE(PDFPageRenderer::fromData(QByteArray("not a pdf at all")));
    EXPECT_FALSE(PDFPageRenderer::fromData(QByteArray()));
    const QByteArray pdf = testsupport::pdfWithPages({testsupport::pageWithMark()});
    auto renderer = PDFPageRenderer::fromData(pdf);
    ASSERT_TRUE(renderer);
    EXPECT_FALSE(renderer->render(1, 72).has_value());
    EXPECT_FALSE(renderer->render(-1, 72).has_value());
    EXPECT_FALSE(renderer->render(0, 0).has_value());
    // NaN compares false with everything, so a plain check for dpi <= 0 would let it through.
    EXPECT_FALSE(renderer->render(0, std::nan("")).has_value());
}

TEST(PDFPageRenderer, ExtractsText) {
    auto renderer = PDFPageRenderer::fromData(
        testsupport::pdfWithPages({testsupport::pageWithText("Hello Vellumo"), testsupport::pageWithText("Second")}));
    ASSERT_TRUE(renderer);
    EXPECT_EQ(renderer->text(0).trimmed(), "Hello Vellumo");
    EXPECT_EQ(renderer->text(1).trimmed(), "Second");
    EXPECT_TRUE(renderer->text(2).isEmpty());
}

TEST(PDFPageRenderer, RendersFromManyThreadsOneAtATime) {
    const QByteArray pdf = testsupport::pdfWithPages({testsupport::pageWithMark(), testsupport::pageWithMark()});
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int i = 0; i < 8; ++i) {
        // Each thread opens its own renderer on the shared bytes and counts successes in an
        // atomic; a failed load ends its loop early and leaves the total short of 8 x 4 = 32.
        threads.emplace_back([&, i] {
            auto renderer = PDFPageRenderer::fromData(pdf);
            for (int round = 0; renderer && round < 4; ++round) {
                auto image = renderer->render(i % 2, 100);
                if (image && isDark(*image, 125 * 100 / 72.0, 172 * 100 / 72.0)) ++good;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good.load(), 32);
}
