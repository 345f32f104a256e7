#include <gtest/gtest.h>

#include <QImage>
#include <random>

#include "kits/vellumokit/render/ImageHelpers.h"
#include "kits/vellumokit/squeeze/AreaResampler.h"
#include "kits/vellumokit/squeeze/JpegCodec.h"
#include "kits/vellumokit/ScanFixture.h"

using namespace vellumokit;

namespace {

// Noise over gradients: every sample differs from its neighbours, so any
// misplaced weight or row shows.
QImage noisy(int width, int height, QImage::Format format, unsigned seed) {
    QImage image(width, height, format);
    std::mt19937 random(seed);
    const int samples = width * (format == QImage::Format_Grayscale8 ? 1 : 3);
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int i = 0; i < samples; ++i) line[i] = static_cast<uchar>((i * 7 + y * 3 + random() % 96) & 255);
    }
    return image;
}

int largestDifference(const QImage& a, const QImage& b) {
    const int samples = a.width() * (a.format() == QImage::Format_Grayscale8 ? 1 : 3);
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int i = 0; i < samples; ++i)
            largest = std::max(largest, std::abs(int(a.constScanLine(y)[i]) - int(b.constScanLine(y)[i])));
    }
    return largest;
}

}  // namespace

// The squeezer's streamed resampler stands in for areaDownscaled: within 1
// of its floating-point area average in every sample, at the reductions the
// modes use (300 to 200 dpi is 1.5, to 72 dpi about 4.17), uneven ones, a
// single pixel, and the same size.
TEST(AreaResampler, MatchesTheAreaAverageWithinOnePerSample) {
    const struct {
        int width, height, toWidth, toHeight;
    } cases[] = {
        {300, 330, 200, 220}, {301, 257, 72, 61}, {97, 103, 96, 50}, {64, 40, 1, 1},
        {45, 31, 45, 31},     {1000, 7, 333, 2},  {17, 500, 3, 499}, {250, 250, 120, 121},
    };
    unsigned seed = 1;
    for (auto format : {QImage::Format_Grayscale8, QImage::Format_RGB888}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " + std::to_string(c.toWidth) +
                         "x" + std::to_string(c.toHeight) + (format == QImage::Format_RGB888 ? " colour" : " grey"));
            const QImage source = noisy(c.width, c.height, format, seed++);
            const QImage reference = areaDownscaled(source, c.toWidth, c.toHeight);
            const QImage ours = AreaResampler::resampled(source, c.toWidth, c.toHeight);
            ASSERT_EQ(ours.size(), QSize(c.toWidth, c.toHeight));
            ASSERT_EQ(ours.format(), format);
            EXPECT_LE(largestDifference(ours, reference), 1);
        }
    }
}

// The extremes of the fixed-point sums: all black and all white stay exact,
// and a uniform colour stays that colour.
TEST(AreaResampler, UniformImagesStayExact) {
    for (int value : {0, 1, 128, 254, 255}) {
        QImage source(301, 203, QImage::Format_RGB888);
        source.fill(QColor(value, 255 - value, value / 2));
        const QImage out = AreaResampler::resampled(source, 101, 70);
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                const uchar* p = out.constScanLine(y) + 3 * x;
                ASSERT_EQ(p[0], value);
                ASSERT_EQ(p[1], 255 - value);
                ASSERT_EQ(p[2], value / 2);
            }
        }
    }
}

// Rows fed one at a time as a decoder produces them give the whole-image
// result, and each target row is written once its last source row is in.
TEST(AreaResampler, RowsFedOneByOneGiveTheWholeImageResult) {
    const QImage source = noisy(150, 90, QImage::Format_RGB888, 7);
    AreaResampler resampler(150, 90, 3, 100, 60);
    ASSERT_TRUE(resampler.isValid());
    QImage target(100, 60, QImage::Format_RGB888);
    target.fill(Qt::black);
    for (int y = 0; y < 90; ++y) {
        EXPECT_FALSE(resampler.isComplete());
        resampler.addRow(source.constScanLine(y), target);
    }
    EXPECT_TRUE(resampler.isComplete());
    EXPECT_EQ(target, AreaResampler::resampled(source, 100, 60));
}

TEST(AreaResampler, RefusesOtherFormatsAndEnlargements) {
    EXPECT_TRUE(AreaResampler::resampled(QImage(4, 4, QImage::Format_ARGB32), 2, 2).isNull());
    EXPECT_TRUE(AreaResampler::resampled(QImage(4, 4, QImage::Format_RGB888), 5, 2).isNull());
    EXPECT_TRUE(AreaResampler::resampled(QImage(4, 4, QImage::Format_RGB888), 0, 2).isNull());
    EXPECT_FALSE(AreaResampler(4, 4, 2, 2, 2).isValid());
    EXPECT_FALSE(AreaResampler(4, 4, 1, 2, 5).isValid());
}

// The streamed decode hands on exactly the rows decode() returns, at each reduction.
TEST(JpegCodec, RowsDecodedOneByOneAreTheWholeDecode) {
    for (auto format : {QImage::Format_Grayscale8, QImage::Format_RGB888}) {
        const QImage image = noisy(203, 149, format, 3);
        const int components = format == QImage::Format_Grayscale8 ? 1 : 3;
        const auto jpeg = JpegCodec::encode(image, 85, true);
        ASSERT_TRUE(jpeg.has_value());
        for (int denominator : {1, 2, 4, 8}) {
            SCOPED_TRACE(std::to_string(components) + " components, 1/" + std::to_string(denominator));
            const auto whole = JpegCodec::decode(*jpeg, components, denominator);
            ASSERT_TRUE(whole.has_value());
            ASSERT_EQ(whole->size(), JpegCodec::scaledSize(203, 149, denominator));
            const auto rowBytes = static_cast<std::size_t>(whole->width() * components);
            int rows = 0;
            bool same = true;
            EXPECT_TRUE(JpegCodec::decodeRows(*jpeg, components, denominator, [&](const uchar* row) {
                if (rows < whole->height()) same = same && std::equal(row, row + rowBytes, whole->constScanLine(rows));
                ++rows;
            }));
            EXPECT_EQ(rows, whole->height());
            EXPECT_TRUE(same);
        }
        // Wrong component counts and damaged data fail.
        EXPECT_FALSE(JpegCodec::decodeRows(*jpeg, 4 - components, 1, [](const uchar*) {}));
        EXPECT_FALSE(JpegCodec::decodeRows(jpeg->substr(0, 20), components, 1, [](const uchar*) {}));
    }
}
