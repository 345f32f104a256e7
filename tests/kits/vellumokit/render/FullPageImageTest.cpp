/*
 * Tests the shortcut that takes a page's picture straight from its image stream when that single
 * image is everything the page shows. FullPageImage::of decides whether a page qualifies, read
 * fetches the encoded bytes and decode turns them into a QImage at a given resolution;
 * PDFPageRenderer supplies the pixels to compare with. Test pages are built in memory, and those
 * outside the simple case have to give no image from of.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>
#include <cmath>
#include <functional>

#include "kits/vellumokit/OcrTestImages.h"
#include "kits/vellumokit/OcrTestPdf.h"
#include "kits/vellumokit/render/FullPageImage.h"
#include "kits/vellumokit/render/PDFPageRenderer.h"

using namespace vellumokit;

namespace {

// A colour scan: known text on tinted paper with a blue block, as a JPEG.
QImage colourScan() {
    QImage image = ocrtest::textImage();
    QPainter painter(&image);
    // Multiplying tints the white paper and leaves black text black: 255 becomes 246 in red, 0
    // stays 0. The block below needs SourceOver again, or its blue would be mixed with the tint.
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.fillRect(image.rect(), QColor(246, 238, 220));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(QRect(1200, 40, 250, 120), QColor(30, 80, 170));
    return image;
}

std::string jpegOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes.toStdString();
}

// A page of `image` drawn by `content` (the image is /Im0), its dictionary
// changed by `adjust`.
std::string pageWith(const QImage& image, const std::string& content,
                     const std::function<void(QPDF&, QPDFObjectHandle page, QPDFObjectHandle image)>& adjust = {}) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle xobject = ocrtest::imageStream(pdf, jpegOf(image), image.size(), "/DeviceRGB", 8, "/DCTDecode");
    QPDFObjectHandle page =
        ocrtest::fullPageImagePage(pdf, xobject, QSizeF(image.width() * 72.0 / 300, image.height() * 72.0 / 300));
    page.replaceKey("/Contents", pdf.newStream(content));
    // The callback runs after the page is complete, so it can override its entries, and before the
    // page is added and written.
    if (adjust) adjust(pdf, page, xobject);
    ocrtest::addPage(pdf, page);
    return ocrtest::writePdf(pdf);
}

// The matrix scales the image's unit square to 360 by 216 points from the origin. At 300 dpi that
// is 1500 by 900 pixels, so only an image of that size fills its page with this content.
const std::string kFullPage = "q 360 0 0 216 0 0 cm /Im0 Do Q\n";

std::optional<FullPageImage> imageOf(QPDF& pdf, const std::string& bytes) {
    // The file is read from bytes on demand, so the caller has to keep both bytes and pdf alive
    // for as long as it uses the image.
    pdf.processMemoryFile("page", bytes.data(), bytes.size());
    return FullPageImage::of(QPDFPageDocumentHelper(pdf).getAllPages().at(0));
}

// Mean and largest difference of the channels of two images of one size.
std::pair<double, int> difference(const QImage& a, const QImage& b) {
    // One common format lets the rows be read as QRgb, also for grey images. The sizes have to be
    // equal and not zero, since y is read with the bounds of x and the mean divides by the area.
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            for (int d : {qRed(p[col]) - qRed(q[col]), qGreen(p[col]) - qGreen(q[col]), qBlue(p[col]) - qBlue(q[col])}) {
                sum += std::abs(d);
                largest = std::max(largest, std::abs(d));
            }
        }
    }
    // A single pixel whose channels differ by 3, 0 and 6 gives a mean of 3 and a largest
    // difference of 6.
    return {sum / (3.0 * x.width() * x.height()), largest};
}

}  // namespace

TEST(FullPageImage, AScannersJpegPageDecodesToWhatThePageShows) {
    const QImage scan = colourScan();
    const std::string bytes = pageWith(scan, kFullPage);
    QPDF pdf;
    auto image = imageOf(pdf, bytes);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixels(), scan.size());
    auto encoded = image->read();
    ASSERT_TRUE(encoded.has_value());
    auto decoded = FullPageImage::decode(*encoded, 300);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->size(), scan.size());
    // Qt keeps dots per metre as whole numbers: 300 dpi is stored as 11811, which reads back as
    // 299.9994.
    EXPECT_NEAR(decoded->dotsPerMeterX() * 0.0254, 300, 0.5);

    auto rendered = PDFPageRenderer::renderPage(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), 0, 300);
    ASSERT_TRUE(rendered.has_value());
    ASSERT_EQ(rendered->size(), decoded->size());
    const auto [mean, largest] = difference(*decoded, *rendered);
    EXPECT_LT(mean, 1.0);
    EXPECT_LE(largest, 16);
}

TEST(FullPageImage, AGreyScanDecodesToExactlyTheRenderedPixels) {
    QPDF pdf;
    pdf.emptyPDF();
    ocrtest::addImagePage(pdf, ocrtest::textImage());
    const std::string bytes = ocrtest::writePdf(pdf);
    QPDF read;
    auto image = imageOf(read, bytes);
    ASSERT_TRUE(image.has_value());
    auto encoded = image->read();
    ASSERT_TRUE(encoded.has_value());
    auto decoded = FullPageImage::decode(*encoded, 300);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->format(), QImage::Format_Grayscale8);
    auto rendered = PDFPageRenderer::renderPage(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), 0, 300);
    ASSERT_TRUE(rendered.has_value());
    ASSERT_EQ(rendered->size(), decoded->size());
    EXPECT_EQ(difference(*decoded, *rendered).second, 0);

    // Broken bytes give no image, never a wrong one.
    encoded->bytes.resize(encoded->bytes.size() / 2);
    EXPECT_FALSE(FullPageImage::decode(*encoded, 300).has_value());
}

TEST(FullPageImage, PagesThatShowMoreOrOtherwiseAreLeftToTheRenderer) {
    const QImage scan = colourScan();
    using Adjust = std::function<void(QPDF&, QPDFObjectHandle, QPDFObjectHandle)>;
    // These keep the content stream that passes for an unchanged page and alter only dictionaries,
    // so it is the dictionary entry that has to cause the refusal. The crop box, for one, shows
    // the left 180 of 360 points.
    const std::vector<std::pair<std::string, Adjust>> cases = {
        {"turned", [](QPDF&, QPDFObjectHandle page, QPDFObjectHandle) {
             page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
         }},
        {"annotated", [](QPDF& pdf, QPDFObjectHandle page, QPDFObjectHandle) {
             page.replaceKey("/Annots", QPDFObjectHandle::newArray({pdf.makeIndirectObject(QPDFObjectHandle::parse(
                                            "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] >>"))}));
         }},
        {"masked", [](QPDF& pdf, QPDFObjectHandle, QPDFObjectHandle image) {
             image.getDict().replaceKey("/SMask", pdf.newStream(std::string(4, '\xff')));
         }},
        {"CMYK", [](QPDF&, QPDFObjectHandle, QPDFObjectHandle image) {
             image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceCMYK"));
         }},
        {"cropped", [](QPDF&, QPDFObjectHandle page, QPDFObjectHandle) {
             page.replaceKey("/CropBox", QPDFObjectHandle::parse("[0 0 180 216]"));
         }},
    };
    for (const auto& [name, adjust] : cases) {
        QPDF pdf;
        EXPECT_FALSE(imageOf(pdf, pageWith(scan, kFullPage, adjust)).has_value()) << name;
    }
    // In turn: half the page's width, the image drawn twice, a rectangle painted besides the
    // image, the image mirrored by a negative width, and a name other than the page's /Im0.
    for (const std::string content :
         {std::string("q 180 0 0 216 0 0 cm /Im0 Do Q\n"), std::string("q 360 0 0 216 0 0 cm /Im0 Do Q /Im0 Do\n"),
          std::string("0 0 1 rg 0 0 10 10 re f q 360 0 0 216 0 0 cm /Im0 Do Q\n"),
          std::string("q -360 0 0 216 360 0 cm /Im0 Do Q\n"), std::string("q 360 0 0 216 0 0 cm /Im1 Do Q\n")}) {
        QPDF pdf;
        EXPECT_FALSE(imageOf(pdf, pageWith(scan, content)).has_value()) << content;
    }
    // Without q and Q it is still the page's one image.
    QPDF pdf;
    EXPECT_TRUE(imageOf(pdf, pageWith(scan, "360 0 0 216 0 0 cm /Im0 Do\n")).has_value());
}
