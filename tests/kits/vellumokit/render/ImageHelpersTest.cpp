#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <algorithm>
#include <vector>

#include "kits/vellumokit/render/ImageHelpers.h"

using namespace vellumokit;

namespace {

QImage imageAt(int width, int height, double dpi) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    setDpi(image, dpi);
    return image;
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return data;
}

constexpr double kPointsPerMM = 72.0 / 25.4;

}  // namespace

TEST(ImageHelpers, PngRoundTripsWithItsDpi) {
    for (double resolution : {72.0, 96.0, 150.0, 200.0, 300.0, 600.0}) {
        SCOPED_TRACE(resolution);
        QImage image = imageAt(123, 45, resolution);
        image.setPixel(7, 9, qRgb(200, 10, 30));
        const QByteArray png = smartDataForPNG(image);
        ASSERT_TRUE(png.startsWith("\x89PNG"));
        auto stored = storedDpi(png);  // read from the pHYs chunk, not through Qt
        ASSERT_TRUE(stored.has_value());
        EXPECT_NEAR(*stored, resolution, 0.02);
        auto back = imageFromData(png);
        ASSERT_TRUE(back.has_value());
        EXPECT_DOUBLE_EQ(dpi(*back), resolution);
        EXPECT_EQ(back->size(), image.size());
        EXPECT_EQ(back->pixel(7, 9), qRgb(200, 10, 30));
        EXPECT_NEAR(pointSize(*back).width(), 123 * 72.0 / resolution, 1e-6);
    }
}

TEST(ImageHelpers, DataWithoutResolutionIsTakenAt72Dpi) {
    // A PNG without pHYs and a BMP with zero pixels per metre (Qt's writers always store one).
    QImage plain = imageAt(144, 72, 300);
    QByteArray png = encoded(plain, "png");
    const qsizetype chunk = png.indexOf("pHYs");
    ASSERT_GT(chunk, 4);
    png.remove(chunk - 4, 4 + 4 + 9 + 4);
    QByteArray bmp = encoded(plain, "bmp");
    bmp.replace(38, 8, QByteArray(8, '\0'));
    for (const QByteArray& data : {png, bmp}) {
        SCOPED_TRACE(data.left(2).toStdString());
        EXPECT_FALSE(storedDpi(data).has_value());
        auto back = imageFromData(data);
        ASSERT_TRUE(back.has_value());
        EXPECT_DOUBLE_EQ(dpi(*back), 72.0);
        EXPECT_EQ(pointSize(*back), QSizeF(144, 72));
    }
    // With their resolution, both keep it.
    for (const char* format : {"png", "bmp"}) {
        auto back = imageFromData(encoded(plain, format));
        ASSERT_TRUE(back.has_value());
        EXPECT_DOUBLE_EQ(dpi(*back), 300.0) << format;
    }
    // JPEG stores its density in the JFIF header when one is set.
    auto jpeg = imageFromData(encoded(imageAt(144, 72, 300), "jpeg"));
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_DOUBLE_EQ(dpi(*jpeg), 300.0);
}

TEST(ImageHelpers, UnreadableDataGivesNone) {
    EXPECT_FALSE(imageFromData(QByteArray()).has_value());
    EXPECT_FALSE(imageFromData(QByteArray("\x89PNG\r\n\x1a\n garbage")).has_value());
    const QByteArray png = smartDataForPNG(imageAt(10, 10, 72));
    EXPECT_FALSE(imageFromData(png.left(30)).has_value());
}

TEST(ImageHelpers, HostileResolutionIsIgnored) {
    // A pHYs of 1 pixel per metre would make a 100-pixel image a page 100 metres wide.
    QImage image = imageAt(100, 100, 72);
    image.setDotsPerMeterX(1);
    image.setDotsPerMeterY(1);
    auto back = imageFromData(smartDataForPNG(image));
    ASSERT_TRUE(back.has_value());
    EXPECT_DOUBLE_EQ(dpi(*back), 72.0);
}

TEST(ImageHelpers, ImageToFitBothPageFormats) {
    struct Case {
        long long setting;
        QSize pixels;
        double dpi;
        QSizeF expectedPoints;  // the fitted page, in points
    };
    const double a4w = 210 * kPointsPerMM, a4h = 297 * kPointsPerMM;
    const double lh = 279 * kPointsPerMM;
    const std::vector<Case> cases = {
        // A 300-dpi A3 scan halves onto A4; a Letter-sized limit takes the narrower of both sides.
        {1, QSize(3508, 4961), 300, QSizeF(a4w, a4w * 4961 / 3508)},
        {2, QSize(3508, 4961), 300, QSizeF(lh * 3508 / 4961, lh)},
        // A wide 72-dpi screenshot goes on a landscape page, limited by its width.
        {1, QSize(3000, 1000), 72, QSizeF(a4h, a4h / 3)},
        {2, QSize(3000, 1000), 72, QSizeF(lh, lh / 3)},
        // A tall strip is limited by the page's height.
        {1, QSize(500, 5000), 72, QSizeF(a4h / 10, a4h)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.setting) + " " + std::to_string(c.pixels.width()));
        auto page = limitPageSizeInMM(c.setting);
        ASSERT_TRUE(page.has_value());
        const QImage fitted = imageToFit(imageAt(c.pixels.width(), c.pixels.height(), c.dpi), *page);
        EXPECT_EQ(fitted.size(), c.pixels);  // the pixels are kept
        const QSizeF points = pointSize(fitted);
        EXPECT_NEAR(points.width(), c.expectedPoints.width(), 0.25);
        EXPECT_NEAR(points.height(), c.expectedPoints.height(), 0.25);
        QSizeF limit = *page * kPointsPerMM;
        if (points.width() > points.height()) limit.transpose();
        EXPECT_LE(points.width(), limit.width());
        EXPECT_LE(points.height(), limit.height());
    }
}

TEST(ImageHelpers, ImageSmallerThanThePageIsUnchanged) {
    for (long long setting : {1, 2}) {
        const QSizeF page = *limitPageSizeInMM(setting);
        for (QImage image : {imageAt(800, 600, 150), imageAt(100, 100, 72), imageAt(2480, 3200, 300)}) {
            const QImage fitted = imageToFit(image, page);
            EXPECT_EQ(fitted.size(), image.size());
            EXPECT_EQ(fitted.dotsPerMeterX(), image.dotsPerMeterX());
            EXPECT_EQ(pointSize(fitted), pointSize(image));
        }
    }
    EXPECT_FALSE(limitPageSizeInMM(0).has_value());
    EXPECT_FALSE(limitPageSizeInMM(3).has_value());
}

// The area average: each target pixel is the mean of the source area under
// it, partly covered source pixels by their share.
TEST(ImageHelpers, AreaDownscalingAveragesTheCoveredArea) {
    auto grey = [](int width, int height, std::initializer_list<int> values) {
        QImage image(width, height, QImage::Format_Grayscale8);
        auto value = values.begin();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) image.scanLine(y)[x] = static_cast<uchar>(*value++);
        }
        return image;
    };
    const struct {
        const char* what;
        QImage source;
        QSize size;
        std::vector<int> expected;  // row by row
    } cases[] = {
        {"halves average pairs", grey(4, 2, {0, 100, 200, 250, 0, 100, 200, 250}), {2, 1}, {50, 225}},
        {"a uniform image stays uniform", grey(3, 3, {77, 77, 77, 77, 77, 77, 77, 77, 77}), {2, 2}, {77, 77, 77, 77}},
        // 3 to 2: the middle pixel counts half to each side (0 + 0.5·90) / 1.5 and (0.5·90 + 180) / 1.5.
        {"a partly covered pixel counts by its share", grey(3, 1, {0, 90, 180}), {2, 1}, {30, 150}},
        {"the same size is a copy", grey(2, 1, {5, 6}), {2, 1}, {5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage out = vellumokit::areaDownscaled(c.source, c.size.width(), c.size.height());
        ASSERT_EQ(out.size(), c.size);
        ASSERT_EQ(out.format(), QImage::Format_Grayscale8);
        std::vector<int> got;
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) got.push_back(out.constScanLine(y)[x]);
        }
        EXPECT_EQ(got, c.expected);
    }

    // Colour channels are averaged each on its own.
    QImage rgb(2, 1, QImage::Format_RGB888);
    const uchar pixels[] = {255, 0, 10, 155, 100, 30};
    std::copy(std::begin(pixels), std::end(pixels), rgb.scanLine(0));
    const QImage small = vellumokit::areaDownscaled(rgb, 1, 1);
    ASSERT_EQ(small.format(), QImage::Format_RGB888);
    EXPECT_EQ(std::vector<int>(small.constScanLine(0), small.constScanLine(0) + 3), (std::vector<int>{205, 50, 20}));

    // Other formats and enlargements are refused.
    EXPECT_TRUE(vellumokit::areaDownscaled(QImage(4, 4, QImage::Format_ARGB32), 2, 2).isNull());
    EXPECT_TRUE(vellumokit::areaDownscaled(rgb, 3, 1).isNull());
}
