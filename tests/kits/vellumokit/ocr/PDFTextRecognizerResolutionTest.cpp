// Pages too large to draw at 300 dpi, made searchable at the resolution of
// what they show: the words are found where the page shows them.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "kits/vellumokit/OcrSignPages.h"
#include "kits/vellumokit/OcrTestPdf.h"
#include "kits/vellumokit/ocr/PDFTextRecognizer.h"
#include "kits/vellumokit/operations/OCROperation.h"
#include "kits/vellumokit/render/ImageHelpers.h"
#include "kits/vellumokit/render/PDFPageRenderer.h"
#include "support/LogCapture.h"
#include "support/PopplerTools.h"

using namespace vellumokit;
using ocrtest::kSignWords;
using ocrtest::missingSignWords;
using ocrtest::wordBox;

namespace {

// The words' box on the page, in points from the top left, as drawn into an
// image of `pixels` shown over `inches`: the first word's ink lies inside it.
QRectF firstWordOnPage(QSize pixels, QSizeF inches, int pixelSize, QPoint origin) {
    const double scale = inches.width() * 72 / pixels.width();
    return QRectF(origin.x() * scale, (origin.y() - pixelSize) * scale, pixelSize * 4.5 * scale,
                  pixelSize * 1.3 * scale);
}

struct Fixture {
    const char* name;
    QSize pixels;
    QSizeF inches;
    int pixelSize;
    QPoint origin;
    double dpi;    // the render's
    bool reduced;  // from 300 dpi, the image's own
};

std::string renderedAt(double dpi) { return "#ocr Page 1 is rendered at " + std::to_string(int(dpi)) + " dpi"; }

// Makes the page of the fixture searchable with `options` and checks that
// it was read at the resolution expected, its words where the page shows them.
void readsAt(const Fixture& f, const PDFTextRecognizer::Options& options = {}) {
    const QByteArray pdf = ocrtest::bilevelPagePdf(ocrtest::signImage(f.pixels, f.pixelSize, f.origin), f.inches);
    testsupport::LogCapture log(testsupport::LogCapture::Source::kits);
    PDFTextRecognizer::Report report;
    std::string error;
    auto result = PDFTextRecognizer::recognize(pdf, options, {}, {}, &report, &error);
    ASSERT_TRUE(result.has_value()) << f.name << ": " << error;
    EXPECT_EQ(report.recognised, 1) << f.name;
    // One line for the page: the reduction, or else the resolution.
    const std::string reduction =
        "#ocr Page 1 is recognised at " + std::to_string(int(f.dpi)) + " dpi instead of 300 dpi";
    EXPECT_EQ(log.contains(reduction), f.reduced) << f.name << testing::PrintToString(log.messages());
    EXPECT_EQ(log.contains(renderedAt(f.dpi)), !f.reduced) << f.name << testing::PrintToString(log.messages());

    QTemporaryDir dir;
    const QString path = ocrtest::saveBytes(QDir(dir.path()), "searchable.pdf", result->toStdString());
    EXPECT_TRUE(ocrtest::qpdfCheck(path));
    const QString text = ocrtest::pdftotext(path);
    EXPECT_TRUE(missingSignWords(text).isEmpty()) << f.name << ": " << text.toStdString();
    const QRectF found = wordBox(path, kSignWords[0]);
    const QRectF drawn = firstWordOnPage(f.pixels, f.inches, f.pixelSize, f.origin);
    EXPECT_TRUE(drawn.contains(found.center())) << f.name << ": " << found.x() << " " << found.y();
}

// 20 x 40 inches at 102 dpi: 72 million pixels at 300 dpi.
const Fixture kPoster{"poster with a 102-dpi image", QSize(2040, 4080), QSizeF(20, 40), 80, QPoint(200, 400), 150, false};

}  // namespace

// A scan without a resolution of its own becomes a page far larger than its
// paper; the path the OCR action takes for image
// files reads it at 150 dpi instead of refusing a 300-dpi render.
TEST(PDFTextRecognizerResolution, AnUndatedLargeImageFileBecomesSearchable) {
    QTemporaryDir dir;
    const QSize pixels(2550, 3300);  // a letter scan: 82 million pixels at 300 dpi over its 96-dpi page
    const QByteArray png = ocrtest::undatedBilevelPng(ocrtest::signImage(pixels, 90, QPoint(150, 300)));
    ASSERT_FALSE(QImage::fromData(png, "PNG").isNull());
    ASSERT_FALSE(storedDpi(png).has_value());
    const QString input = ocrtest::saveBytes(QDir(dir.path()), "undated.png", png.toStdString());

    testsupport::LogCapture log(testsupport::LogCapture::Source::kits);
    auto operation = std::make_shared<OCROperation>(std::filesystem::path(input.toStdString()));
    operation->start();
    ASSERT_TRUE(operation->resultData().has_value()) << testing::PrintToString(log.messages());
    EXPECT_EQ(operation->report().recognised, 1);
    EXPECT_TRUE(log.contains(renderedAt(150))) << testing::PrintToString(log.messages());
    EXPECT_FALSE(log.contains("is recognised at")) << "150 dpi fits the cap";

    const QString path =
        ocrtest::saveBytes(QDir(dir.path()), "undated.pdf", operation->resultData()->toStdString());
    EXPECT_TRUE(ocrtest::qpdfCheck(path));
    const QString text = ocrtest::pdftotext(path);
    EXPECT_TRUE(missingSignWords(text).isEmpty()) << text.toStdString();
    // The page is the image at the resolution the action gives an image that names none.
    const std::vector<QSizeF> sizes = testsupport::pdfPageSizes(*operation->resultData());
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_GT(sizes[0].width(), 8.5 * 72 * 2);
    const QRectF found = wordBox(path, kSignWords[0]);
    const QRectF drawn = firstWordOnPage(pixels, sizes[0] / 72, 90, QPoint(150, 300));
    EXPECT_TRUE(drawn.contains(found.center())) << found.x() << " " << found.y();
}

TEST(PDFTextRecognizerResolution, APosterIsReadAtItsImagesResolution) { readsAt(kPoster); }

// 28 x 28 inches at 300 dpi: 70.6 million pixels, over the cap of 67.1 million.
TEST(PDFTextRecognizerResolution, APageOverTheCapIsReadAtTheMostThatFits) {
    readsAt({"page over the cap", QSize(8400, 8400), QSizeF(28, 28), 200, QPoint(600, 1200), 292, true});
}

TEST(PDFTextRecognizerResolution, AForcedResolutionStaysWithinTheCapToo) {
    PDFTextRecognizer::Options options;
    options.dpi = 300;
    Fixture forced = kPoster;
    forced.dpi = 289;
    forced.reduced = true;
    readsAt(forced, options);
}
