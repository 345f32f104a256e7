/*
 * Checks the text layer that PDFTextLayer::apply adds to image pages by saving the PDF and reading
 * it back with command line tools. pageWith makes up the recognised words in pixels of the
 * displayed image, apply turns them into page content, and pdftotext reports the text or, through
 * wordBoxes, where each word landed in points. The tests cover turned pages, repeated recognition,
 * shared resources and text beyond Latin.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include "kits/vellumokit/OcrTestPdf.h"
#include "kits/vellumokit/ocr/PDFTextLayer.h"

using namespace vellumokit;

namespace {

// Gives each word a line of its own, so textFromWords puts them on separate lines. The dpi is
// fixed at 300, so imageSize has to be the pixel size of the page as displayed at that resolution.
SmartFoundPage pageWith(std::vector<std::pair<std::string, QRectF>> words, QSize imageSize, int orientation = 0) {
    SmartFoundPage page;
    int line = 0;
    for (auto& [text, box] : words) page.words.push_back({text, box, 90, line++, orientation});
    page.text = SmartFoundPage::textFromWords(page.words);
    page.imageSize = imageSize;
    page.dpi = 300;
    return page;
}

// The word boxes pdftotext reports, in points of the displayed page, top-left origin.
std::map<QString, QRectF> wordBoxes(const QString& path) {
    // Keyed by the word's text, so a word that occurs twice keeps its last box.
    std::map<QString, QRectF> boxes;
    const QString html = ocrtest::runTool("pdftotext", {"-bbox", path, "-"});
    // The pattern itself contains )" after each number, which would end a plain raw string; the re
    // delimiter prevents that. Captures 1 to 4 are the corners and 5 is the word.
    QRegularExpression word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (auto it = word.globalMatch(html); it.hasNext();) {
        auto m = it.next();
        boxes[m.captured(5)] = QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                      QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
    }
    return boxes;
}

QString save(QPDF& pdf, QTemporaryDir& dir, const QString& name) {
    return ocrtest::saveBytes(QDir(dir.path()), name, ocrtest::writePdf(pdf));
}

}  // namespace

// A word lands where the image shows it, whatever the page's /Rotate and the
// word's own orientation.
TEST(PDFTextLayer, WordsLandOnTheirBoxesOnTurnedPages) {
    QTemporaryDir dir;
    for (int rotate : {0, 90, 180, 270}) {
        for (int orientation : {0, 90}) {
            // A 600 x 300 pixel page image at 300 dpi as displayed: 144 x 72 pt.
            QPDF pdf;
            pdf.emptyPDF();
            // The image is stored before the turn, so at 90 and 270 its sides are swapped to make
            // the displayed page 600 x 300 each time.
            QImage blank(rotate % 180 == 0 ? QSize(600, 300) : QSize(300, 600), QImage::Format_Grayscale8);
            blank.fill(255);
            ocrtest::addImagePage(pdf, blank, 300, rotate);
            const QRectF box = orientation == 0 ? QRectF(100, 50, 300, 60) : QRectF(100, 20, 60, 250);
            auto found = pageWith({{"Marker", box}}, QSize(600, 300), orientation);
            ASSERT_TRUE(PDFTextLayer::apply(QPDFPageDocumentHelper(pdf).getAllPages().at(0), found));
            const QString path = save(pdf, dir, QString("r%1-o%2.pdf").arg(rotate).arg(orientation));
            auto boxes = wordBoxes(path);
            ASSERT_EQ(boxes.count("Marker"), 1u) << rotate << " " << orientation;
            // 72 / 300 = 0.24 points per pixel: the box at (100, 50) of 300 x 60 pixels becomes
            // (24, 12) of 72 x 14.4 points.
            const QRectF expected(box.x() * 0.24, box.y() * 0.24, box.width() * 0.24, box.height() * 0.24);
            const QRectF got = boxes["Marker"];
            // In points, about 10 pixels of the image: the reported box follows the font's
            // metrics, not the exact ink.
            const double slack = 2.5;
            EXPECT_NEAR(got.left(), expected.left(), slack) << rotate << " " << orientation;
            EXPECT_NEAR(got.right(), expected.right(), slack) << rotate << " " << orientation;
            EXPECT_NEAR(got.top(), expected.top(), slack) << rotate << " " << orientation;
            EXPECT_NEAR(got.bottom(), expected.bottom(), slack) << rotate << " " << orientation;
        }
    }
}

TEST(PDFTextLayer, RecognisingAgainReplacesTheLayer) {
    QTemporaryDir dir;
    QPDF pdf;
    pdf.emptyPDF();
    QImage blank(600, 300, QImage::Format_Grayscale8);
    blank.fill(255);
    ocrtest::addImagePage(pdf, blank);
    auto page = QPDFPageDocumentHelper(pdf).getAllPages().at(0);

    ASSERT_TRUE(PDFTextLayer::apply(page, pageWith({{"First", QRectF(50, 50, 200, 50)}}, blank.size())));
    // Counted with the first layer in place, so replacing it must leave the number of content
    // streams as it is.
    const std::size_t contents = page.getPageContents().size();
    ASSERT_TRUE(PDFTextLayer::apply(page, pageWith({{"Second", QRectF(50, 50, 200, 50)}}, blank.size())));
    ASSERT_TRUE(PDFTextLayer::apply(page, pageWith({{"Second", QRectF(50, 50, 200, 50)}}, blank.size())));
    EXPECT_EQ(page.getPageContents().size(), contents);
    EXPECT_EQ(PDFTextLayer::layerCount(page), 1);

    const QString path = save(pdf, dir, "again.pdf");
    ASSERT_TRUE(ocrtest::qpdfCheck(path));
    const QString text = ocrtest::pdftotext(path);
    EXPECT_EQ(text.count("Second"), 1) << text.toStdString();
    EXPECT_FALSE(text.contains("First")) << text.toStdString();

    // Read back from the file, the layer is still found and replaced, not stacked.
    QPDF reread;
    reread.processFile(path.toStdString().c_str());
    auto again = QPDFPageDocumentHelper(reread).getAllPages().at(0);
    EXPECT_TRUE(PDFTextLayer::hasLayer(again));
    ASSERT_TRUE(PDFTextLayer::apply(again, pageWith({{"Third", QRectF(50, 50, 200, 50)}}, blank.size())));
    // Saved under a new name because qpdf reads objects from the open input file when it needs
    // them, so again.pdf must stay intact until the write is done.
    const QString third = ocrtest::pdftotext(save(reread, dir, "third.pdf"));
    EXPECT_EQ(third.trimmed(), "Third");
}

// Pages that share one resource dictionary, or inherit it from the page tree,
// each get their own layer.
TEST(PDFTextLayer, SharedResourcesStayOnTheirPage) {
    QTemporaryDir dir;
    QPDF pdf;
    pdf.emptyPDF();
    QImage blank(600, 300, QImage::Format_Grayscale8);
    blank.fill(255);
    ocrtest::addImagePage(pdf, blank);
    ocrtest::addImagePage(pdf, blank);
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    // An indirect object lets both pages refer to the same dictionary; a font added to it in place
    // for one page would turn up on the other.
    QPDFObjectHandle shared = pdf.makeIndirectObject(pages[0].getObjectHandle().getKey("/Resources"));
    pages[0].getObjectHandle().replaceKey("/Resources", shared);
    pages[1].getObjectHandle().replaceKey("/Resources", shared);
    // A third page inherits its resources from the page tree.
    ocrtest::addImagePage(pdf, blank);
    pages = QPDFPageDocumentHelper(pdf).getAllPages();
    // /Resources is inheritable in PDF, so a page without the key uses the one on its parent node.
    // The first two pages have their own and are not affected.
    pdf.getRoot().getKey("/Pages").replaceKey("/Resources", pages[2].getObjectHandle().getKey("/Resources"));
    pages[2].getObjectHandle().removeKey("/Resources");

    ASSERT_TRUE(PDFTextLayer::apply(pages[0], pageWith({{"Alpha", QRectF(50, 50, 200, 50)}}, blank.size())));
    ASSERT_TRUE(PDFTextLayer::apply(pages[2], pageWith({{"Gamma", QRectF(50, 50, 200, 50)}}, blank.size())));
    const QString path = save(pdf, dir, "shared.pdf");
    ASSERT_TRUE(ocrtest::qpdfCheck(path));
    EXPECT_EQ(ocrtest::pdftotext(path, 1).trimmed(), "Alpha");
    // The second page was given no words, though it shares its dictionary with the first.
    EXPECT_EQ(ocrtest::pdftotext(path, 2).trimmed(), "");
    EXPECT_EQ(ocrtest::pdftotext(path, 3).trimmed(), "Gamma");
    // The image still draws on every page.
    EXPECT_EQ(ocrtest::runTool("pdfimages", {"-list", path}).count("gray"), 3);
}

TEST(PDFTextLayer, TextOutsideLatinSurvives) {
    QTemporaryDir dir;
    QPDF pdf;
    pdf.emptyPDF();
    QImage blank(900, 300, QImage::Format_Grayscale8);
    blank.fill(255);
    ocrtest::addImagePage(pdf, blank);
    // The three words need different things: letters beyond ASCII, another script, and a character
    // outside the Basic Multilingual Plane, which takes two UTF-16 units and would be lost if each
    // character were mapped as one.
    auto found = pageWith({{"Grüße", QRectF(50, 50, 200, 50)}, {"Привет", QRectF(300, 50, 200, 50)},
                           {"𝔘nicode", QRectF(550, 50, 300, 50)}},
                          blank.size());
    ASSERT_TRUE(PDFTextLayer::apply(QPDFPageDocumentHelper(pdf).getAllPages().at(0), found));
    const QString text = ocrtest::pdftotext(save(pdf, dir, "unicode.pdf"));
    EXPECT_TRUE(text.contains(QString::fromUtf8("Grüße"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("Привет"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("𝔘nicode"))) << text.toStdString();
}
