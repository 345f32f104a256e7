/*
 * Builds small PDFs with known geometry and checks that what a page reports (size, links,
 * annotations, selected text) agrees with what its render shows. Tests of links and clips get
 * their document from linkedPdf through open, which leads it down one of three rendering paths, so
 * the same expectations run against each. Positions pass through two spaces: PDF user space with y
 * upwards when a fixture is written, and displayed points with y downwards, times the scale, when
 * pixels are probed. The last test follows one manager through read, commit and a later turn, and
 * that order decides which renderer a page uses.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <cmath>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "kits/vellumokit/render/PDFPageRenderer.h"
#include "kits/vellumokit/render/PDFRenderHandle.h"
#include "kits/vellumokit/document/ZedodAZADocument.h"
#include "kits/vellumokit/document/ZedodAZADocumentManager.h"
#include "support/PdfFixtures.h"

using namespace vellumokit;

namespace {

// Gives a PDF rectangle array, which holds two corners and not a size. In y-up space QRectF's top
// is the lower edge, so kCropBox (20, 10, 360, 280) becomes 20 10 380 290, lower left corner
// first.
std::string rectText(const QRectF& r) {
    return "[" + std::to_string(r.left()) + " " + std::to_string(r.top()) + " " + std::to_string(r.right()) + " " +
           std::to_string(r.bottom()) + "]";
}

// The re operator wants a corner with width and height, unlike the two corners of rectText, so the
// two helpers can't stand in for each other even though both take the same QRectF.
std::string fill(const QRectF& r) {
    return std::to_string(r.left()) + " " + std::to_string(r.top()) + " " + std::to_string(r.width()) + " " +
           std::to_string(r.height()) + " re f\n";
}

// Rectangles in the first page's own space (PDF user space, y upwards).
const QRectF kMediaBox(0, 0, 400, 300);
// Starts away from the origin and is smaller than the media box, so a mapping that forgets the
// crop offset moves a link by 20 points across or 10 points up and misses its box.
const QRectF kCropBox(20, 10, 360, 280);
const QRectF kUriRect(50, 40, 100, 40);
const QRectF kGoToRect(200, 200, 60, 40);
const QRectF kNamedRect(60, 200, 60, 30);
const QRectF kOffPageRect(300, 60, 40, 30);

// Three pages. The first is cropped and turned by `rotate`; a black box lies
// under each of its links (an address, a GoTo action to the third page, a
// named destination of the second, a /Dest to a page of no document) and it
// carries a note that is no link. The second shows a line of text, the third
// a grey bar.
QByteArray linkedPdf(int rotate) {
    // The pages come first, because the destinations built further down need the handles of page
    // objects that are already in the document.
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    std::vector<QPDFObjectHandle> pages;
    const std::vector<std::string> contents = {
        "0 g\n" + fill(kUriRect) + fill(kGoToRect) + fill(kNamedRect) + fill(kOffPageRect),
        "BT /F1 24 Tf 72 700 Td (Hello Vellumo selection) Tj ET\n",
        "0.5 g 36 700 300 40 re f\n",
    };
    for (std::size_t i = 0; i < contents.size(); ++i) {
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", font);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        QPDFObjectHandle page = QPDFObjectHandle::parse(
            i == 0 ? "<< /Type /Page /MediaBox " + rectText(kMediaBox) + " /CropBox " + rectText(kCropBox) + " >>"
                   : std::string("<< /Type /Page /MediaBox [0 0 612 792] >>"));
        // With a turn of 0 the key is left out altogether, so that case also covers a page without
        // /Rotate.
        if (i == 0 && rotate != 0) page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotate));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", pdf.newStream(contents[i]));
        // The page is made indirect before it is added, and the handle is kept. Destinations below
        // then refer to the very object that stands in the page tree.
        pages.push_back(pdf.makeIndirectObject(page));
        pdf.addPage(pages.back(), false);
    }
    // A page dictionary that is never passed to addPage. A destination naming it is well formed
    // but matches no page index.
    QPDFObjectHandle stray = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page >>"));
    QPDFObjectHandle annots = QPDFObjectHandle::newArray();
    // Adds one link annotation and merges the keys of rest into it. The returned handle shares the
    // dictionary already placed in the array, so keys set on it later, such as /D and /Dest, still
    // reach the written file.
    auto link = [&](const QRectF& rect, const std::string& rest) {
        QPDFObjectHandle annot = QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect " +
                                                         rectText(rect) + " >>");
        QPDFObjectHandle extra = QPDFObjectHandle::parse(rest);
        for (const auto& key : extra.getKeys()) annot.replaceKey(key, extra.getKey(key));
        annots.appendItem(pdf.makeIndirectObject(annot));
        return annot;
    };
    link(kUriRect, "<< /A << /S /URI /URI (https://example.org/a) >> >>");
    QPDFObjectHandle goTo = link(kGoToRect, "<< /A << /S /GoTo >> >>");
    // Built from handles and not parsed from text, since a destination holds a reference to a page
    // object and parse has no document here in which to resolve one.
    QPDFObjectHandle destination = QPDFObjectHandle::newArray();
    destination.appendItem(pages[2]);
    destination.appendItem(QPDFObjectHandle::newName("/Fit"));
    goTo.getKey("/A").replaceKey("/D", destination);
    link(kNamedRect, "<< /Dest (second) >>");
    QPDFObjectHandle offPage = link(kOffPageRect, "<< >>");
    QPDFObjectHandle nowhere = QPDFObjectHandle::newArray();
    nowhere.appendItem(stray);
    nowhere.appendItem(QPDFObjectHandle::newName("/Fit"));
    offPage.replaceKey("/Dest", nowhere);
    annots.appendItem(pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (a note) >>")));
    pages[0].replaceKey("/Annots", annots);

    QPDFObjectHandle named = QPDFObjectHandle::newArray();
    named.appendItem(pages[1]);
    named.appendItem(QPDFObjectHandle::newName("/XYZ"));
    QPDFObjectHandle tree = QPDFObjectHandle::newDictionary();
    // A name tree leaf lists its names and values in turn: the string second, then the destination
    // array. The link's /Dest string is looked up here by way of the catalog's /Names and /Dests.
    QPDFObjectHandle names = QPDFObjectHandle::newArray();
    names.appendItem(QPDFObjectHandle::newString("second"));
    names.appendItem(named);
    tree.replaceKey("/Names", names);
    QPDFObjectHandle nameDictionary = QPDFObjectHandle::newDictionary();
    nameDictionary.replaceKey("/Dests", pdf.makeIndirectObject(tree));
    pdf.getRoot().replaceKey("/Names", nameDictionary);
    return testsupport::writtenPdf(pdf);
}

// Floors the point to a pixel, so -0.5 falls in pixel -1 and not in 0. A point outside the image
// counts as not dark, which lets callers probe beyond an edge. The limit of 96 lies below mid
// grey, so only nearly black pixels pass.
bool dark(const QImage& image, QPointF point) {
    const QPoint p(int(std::floor(point.x())), int(std::floor(point.y())));
    return image.rect().contains(p) && qGray(image.pixel(p)) < 96;
}

// The three ways a page is rendered: from the bytes as read (through the
// page's own one-page PDF), from a committed document (one renderer for all
// pages) and turned after the commit (own PDF again, with the extra turn).
enum class Source { asRead, committed, turnedAfterCommit };

// For Source::asRead the manager stays null. The document stays null when reading or committing
// fails, so callers assert it before use.
struct Opened {
    std::shared_ptr<ZedodAZADocumentManager> manager;
    std::shared_ptr<const ZedodAZADocument> document;
};

Opened open(const QByteArray& pdf, Source source) {
    Opened opened;
    // This path bypasses the manager, so no commit ever takes place and pages render from the
    // bytes as given.
    if (source == Source::asRead) {
        opened.document = ZedodAZADocument::fromData(pdf);
        return opened;
    }
    opened.manager = std::make_shared<ZedodAZADocumentManager>();
    // A commit writes only after a change; two turns leave the page as it was.
    if (!opened.manager->read(pdf) || !opened.manager->rotate(0, false) || !opened.manager->rotate(0, true) ||
        !opened.manager->commit()) {
        return opened;
    }
    // Comes after the commit on purpose: the turn is then pending and not part of the committed
    // bytes. It touches page 0 only, so page 1 of the same document still stands as committed.
    if (source == Source::turnedAfterCommit) opened.manager->rotate(0, false);
    opened.document = opened.manager->document();
    return opened;
}

}  // namespace

TEST(ZedodAZAPageView, DocumentServesItsPagesToTheView) {
    auto document = ZedodAZADocument::fromData(testsupport::makeNumberedPdf(3));
    ASSERT_TRUE(document);
    const platform::PDFDocument& shown = *document;
    EXPECT_EQ(shown.pageCount(), 3);
    for (int i = 0; i < 3; ++i) {
        auto page = shown.pdfPage(i);
        ASSERT_TRUE(page);
        // Both accessors must hand out the same page object, not an equal copy; the view reaches
        // it through the base class.
        EXPECT_EQ(page.get(), document->page(i).get());
        EXPECT_EQ(page->identity(), document->page(i)->identity());
        EXPECT_EQ(page->displaySize(), QSizeF(595, 842));
    }
    // Indexes just outside 0 to 2 give a null page.
    EXPECT_FALSE(shown.pdfPage(-1));
    EXPECT_FALSE(shown.pdfPage(3));
}

TEST(ZedodAZAPageView, AnnotationsNameTheirDestinationPage) {
    ZedodAZADocumentManager manager;
    ASSERT_TRUE(manager.read(linkedPdf(0)));
    const auto& annotations = manager.document()->page(0)->annotations();
    ASSERT_EQ(annotations.size(), 5u);
    // Pairs of address and zero-based page index, in the order linkedPdf adds the annotations. -1
    // means no page in this document: the address, the stray destination and the note all get it,
    // while the GoTo action gives 2 and the name gives 1.
    const std::vector<std::pair<std::string, int>> expected = {
        {"https://example.org/a", -1}, {"", 2}, {"", 1}, {"", -1}, {"", -1}};
    for (std::size_t i = 0; i < annotations.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(annotations[i].uri, expected[i].first);
        EXPECT_EQ(annotations[i].destinationPage, expected[i].second);
    }
    EXPECT_EQ(annotations[4].subtype, "Text");
    // Read back after a commit, the destinations still name the same pages.
    ASSERT_TRUE(manager.commit());
    EXPECT_EQ(manager.document()->page(0)->annotations(), annotations);
}

// Whatever the page's turn, each link's displayed rectangle lies exactly on
// the black box drawn under it in a render of the page.
TEST(ZedodAZAPageView, LinksAreInDisplayedPointsOfTheTurnedCroppedPage) {
    const std::vector<QRectF> boxes = {kUriRect, kGoToRect, kNamedRect};
    for (int rotate : {0, 90, 180, 270}) {
        for (Source source : {Source::asRead, Source::committed}) {
            SCOPED_TRACE("rotate " + std::to_string(rotate) + ", source " + std::to_string(int(source)));
            Opened opened = open(linkedPdf(rotate), source);
            ASSERT_TRUE(opened.document);
            auto page = opened.document->pdfPage(0);
            const QSizeF size = page->displaySize();
            // A quarter turn swaps the sides of the crop box, so 360 by 280 is shown as 280 by
            // 360. The media box plays no part in the size.
            EXPECT_EQ(size, rotate % 180 == 0 ? kCropBox.size() : kCropBox.size().transposed());
            const auto links = page->links();
            ASSERT_EQ(links.size(), 3u);  // the link to no page of this document and the note are left out
            EXPECT_EQ(links[0].url, "https://example.org/a");
            EXPECT_EQ(links[0].destinationPage, -1);
            EXPECT_TRUE(links[1].url.isEmpty());
            EXPECT_EQ(links[1].destinationPage, 2);
            EXPECT_EQ(links[2].destinationPage, 1);

            const double scale = 2.0;
            auto image = page->render(scale);
            ASSERT_TRUE(image.has_value());
            ASSERT_EQ(image->size(), (size * scale).toSize());
            for (std::size_t i = 0; i < links.size(); ++i) {
                SCOPED_TRACE(i);
                // Worked for the address link with no turn: x is 50 - 20 = 30 and y is 290 - 80 =
                // 210, measured down from the crop box's top, so the rectangle is (30, 210, 100,
                // 40). At scale 2 it covers pixels (60, 420) to (260, 500).
                const QRectF rect = links[i].rect;
                // A turn may swap width and height but keeps their product, so one check on the
                // area serves all four turns. For the address link it is 4000.
                EXPECT_NEAR(rect.width() * rect.height(), boxes[i].width() * boxes[i].height(), 1e-6);
                const QRectF pixels(rect.topLeft() * scale, rect.size() * scale);
                EXPECT_TRUE(dark(*image, pixels.center()));
                // Two pixels inside opposite corners must be black and three pixels outside must
                // not be. Together they pin position and size to within a few pixels, with room
                // for smoothed edges.
                EXPECT_TRUE(dark(*image, pixels.topLeft() + QPointF(2, 2)));
                EXPECT_TRUE(dark(*image, pixels.bottomRight() - QPointF(2, 2)));
                EXPECT_FALSE(dark(*image, pixels.topLeft() - QPointF(3, 3)));
                EXPECT_FALSE(dark(*image, pixels.bottomRight() + QPointF(3, 3)));
            }
        }
    }
}

// A clip render has the pixels of the same region of the whole render.
TEST(ZedodAZAPageView, ClipRenderMatchesThatRegionOfTheWholeRender) {
    struct Clip {
        QRectF points;
        double scale;
    };
    // Regions whose edges fall on whole pixels at the scale.
    const std::vector<Clip> clips = {
        {QRectF(0, 0, 120, 90), 2.0},
        {QRectF(37.5, 50.5, 100, 80), 2.0},
        {QRectF(100, 125, 150, 75), 1.0},
        {QRectF(12, 24, 96, 120), 1.5},
    };
    for (int rotate : {0, 90, 270}) {
        for (Source source : {Source::asRead, Source::committed, Source::turnedAfterCommit}) {
            SCOPED_TRACE("rotate " + std::to_string(rotate) + ", source " + std::to_string(int(source)));
            Opened opened = open(linkedPdf(rotate), source);
            ASSERT_TRUE(opened.document);
            int darkOnFirstPage = 0;
            for (int index : {0, 1}) {
                auto page = opened.document->pdfPage(index);
                for (const Clip& clip : clips) {
                    SCOPED_TRACE("page " + std::to_string(index) + " clip at " + std::to_string(clip.points.x()) +
                                 "," + std::to_string(clip.points.y()) + " scale " + std::to_string(clip.scale));
                    auto whole = page->render(clip.scale);
                    auto part = page->render(clip.scale, clip.points);
                    ASSERT_TRUE(whole.has_value());
                    ASSERT_TRUE(part.has_value());
                    // The clip in pixels of the whole render. For the second clip at scale 2, 37.5
                    // and 50.5 become 75 and 101, and 100 by 80 becomes 200 by 160. Fractional
                    // results would be rounded here and the comparison could be off by a pixel,
                    // hence the choice of regions.
                    const QRect region(QPointF(clip.points.topLeft() * clip.scale).toPoint(),
                                       QSizeF(clip.points.size() * clip.scale).toSize());
                    ASSERT_EQ(part->size(), region.size());
                    const QImage expected = whole->copy(region);
                    int worst = 0;
                    long long sum = 0;
                    int darkPixels = 0;
                    for (int y = 0; y < region.height(); ++y) {
                        for (int x = 0; x < region.width(); ++x) {
                            const QRgb a = part->pixel(x, y), b = expected.pixel(x, y);
                            // The largest difference over the three colour channels. The worst
                            // pixel and the mean are judged apart: smoothing may alter single edge
                            // pixels by up to 64, but a shifted clip would set black against white
                            // along the box edges, and a slight change spread over the region
                            // would raise the mean.
                            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                                    std::abs(qBlue(a) - qBlue(b))});
                            worst = std::max(worst, d);
                            sum += d;
                            // Counted in the whole render, not in the clip, so the later check
                            // proves that the compared regions really held something and blank
                            // images can't pass.
                            if (qGray(b) < 96) ++darkPixels;
                        }
                    }
                    EXPECT_LE(worst, 64);
                    EXPECT_LT(double(sum) / (region.width() * region.height()), 1.0);
                    if (index == 0) darkOnFirstPage += darkPixels;
                }
            }
            EXPECT_GT(darkOnFirstPage, 1000);  // the clips cross the link boxes
        }
    }
}

TEST(ZedodAZAPageView, ClipOfAHugePageIsDrawnWhileTheWholePageIsRefused) {
    auto document = ZedodAZADocument::fromData(
        testsupport::makeNumberedPdf(1, 1, {QSizeF(14400, 14400), false}));
    ASSERT_TRUE(document);
    auto page = document->pdfPage(0);
    // Must exist before the render, as the refusal is logged during that call.
    testsupport::LogCapture log(testsupport::LogCapture::Source::kits);
    // At scale 1 the whole page would need 14400 x 14400, about 207 million pixels. The clip below
    // needs only 200 x 200, so the limit has to be applied to the requested region and not to the
    // page.
    EXPECT_FALSE(page->render(1.0).has_value());
    EXPECT_TRUE(log.contains("Refused to render page 0"));
    // The page's bar: 10 points wide, 20 high, 36 points from its bottom left corner.
    auto corner = page->render(2.0, QRectF(0, 14400 - 100, 100, 100));
    ASSERT_TRUE(corner.has_value());
    EXPECT_EQ(corner->size(), QSize(200, 200));
    // In the clip it spans x 72..92 and y 88..128 pixels.
    EXPECT_TRUE(dark(*corner, QPointF(82, 108)));
    EXPECT_FALSE(dark(*corner, QPointF(82, 80)));
    EXPECT_FALSE(dark(*corner, QPointF(100, 108)));
}

TEST(ZedodAZAPageView, SelectTextFindsTheLineBetweenTwoPoints) {
    Opened opened = open(linkedPdf(0), Source::committed);
    ASSERT_TRUE(opened.document);
    auto page = opened.document->pdfPage(1);
    // The line's baseline is 700 points up a 792-point page: 92 from the top.
    const auto selection = page->selectText(QPointF(70, 84), QPointF(500, 84));
    EXPECT_EQ(selection.text.trimmed(), "Hello Vellumo selection");
    ASSERT_FALSE(selection.bounds.empty());
    // Starts as a null rectangle, which united ignores, so the result spans the glyph bounds alone
    // and is not stretched to the origin.
    QRectF united;
    for (const QPolygonF& bounds : selection.bounds) united = united.united(bounds.boundingRect());
    EXPECT_NEAR(united.left(), 72, 3);
    EXPECT_GT(united.top(), 92 - 24);
    EXPECT_LT(united.bottom(), 92 + 8);
    // At 24 points Hello ends near x 127, so 130 falls in the space after it and the next word
    // stays out.
    const auto part = page->selectText(QPointF(70, 84), QPointF(130, 84));
    EXPECT_TRUE(part.text.startsWith("Hello")) << part.text.toStdString();
    EXPECT_FALSE(part.text.contains("selection"));
    EXPECT_TRUE(page->selectText(QPointF(300, 500), QPointF(310, 510)).text.isEmpty());
}

// On a turned page the selected glyphs' bounds, in displayed points, cover
// every dark pixel the render shows.
TEST(ZedodAZAPageView, SelectionBoundsCoverTheTextOfATurnedPage) {
    for (int rotate : {90, 180, 270}) {
        SCOPED_TRACE(rotate);
        QByteArray pdf;
        {
            QPDF source;
            const QByteArray plain = testsupport::makeNumberedPdf(1);
            source.processMemoryFile("plain", plain.constData(), static_cast<size_t>(plain.size()));
            QPDFObjectHandle first = source.getAllPages().at(0);
            first.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotate));
            pdf = testsupport::writtenPdf(source);
        }
        auto document = ZedodAZADocument::fromData(pdf);
        ASSERT_TRUE(document);
        auto shown = document->page(0);
        // "Page 1" is drawn at 72, 742 (its baseline) in the page's own space.
        const QPointF start = shown->displayedPoint(QPointF(70, 752));
        const QPointF end = shown->displayedPoint(QPointF(200, 752));
        const auto selection = shown->selectText(start, end);
        EXPECT_EQ(selection.text.trimmed(), "Page 1");
        ASSERT_FALSE(selection.bounds.empty());
        QPainterPath covered;
        // Each box is widened by 2 points, so smoothed pixels at a glyph's rim still count as
        // covered.
        for (const QPolygonF& bounds : selection.bounds) covered.addRect(bounds.boundingRect().adjusted(-2, -2, 2, 2));
        // At scale 1 one pixel is one displayed point, so pixel centres can be tested against the
        // bounds without conversion.
        auto image = shown->render(1.0);
        ASSERT_TRUE(image.has_value());
        int glyphPixels = 0, outside = 0;
        // The page's bar is dark too but is not text. It is mapped with the same turn and left out
        // of the count.
        const QRectF bar = shown->displayedRect(QRectF(36, 36, 10, 20)).adjusted(-2, -2, 2, 2);
        for (int y = 0; y < image->height(); ++y) {
            for (int x = 0; x < image->width(); ++x) {
                if (qGray(image->pixel(x, y)) >= 128 || bar.contains(QPointF(x + 0.5, y + 0.5))) continue;
                ++glyphPixels;
                if (!covered.contains(QPointF(x + 0.5, y + 0.5))) ++outside;
            }
        }
        // Without enough glyph pixels the next check would hold for an empty render.
        EXPECT_GT(glyphPixels, 50);
        EXPECT_EQ(outside, 0);
    }
}

TEST(ZedodAZAPageView, CommittedPagesShareOneRendererOnTheCommittedBytes) {
    ZedodAZADocumentManager manager;
    ASSERT_TRUE(manager.read(testsupport::makeNumberedPdf(6)));
    auto read = manager.document();
    // Bytes as read never reach QtPdf: those pages have no shared renderer.
    EXPECT_FALSE(read->page(0)->renderSource().renderer);
    ASSERT_TRUE(read->page(0)->render(0.5).has_value());

    ASSERT_TRUE(manager.rotate(0, false));
    ASSERT_TRUE(manager.rotate(0, true));
    ASSERT_TRUE(manager.commit());
    auto committed = manager.document();
    // Holding the handle lets the test compare it for every page and read its load count after the
    // renders.
    auto handle = committed->page(0)->renderSource().renderer;
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->pdf(), committed->data());
    for (int i = 0; i < committed->pageCount(); ++i) {
        EXPECT_EQ(committed->page(i)->renderSource().renderer, handle);
        auto image = committed->page(i)->render(0.5);
        ASSERT_TRUE(image.has_value());
        // Page n's bar is n * 10 points wide: dark at its end, white past it.
        const double barEnd = 36 + (i + 1) * 10;
        EXPECT_TRUE(dark(*image, QPointF((barEnd - 3) * 0.5, (842 - 46) * 0.5)));
        EXPECT_FALSE(dark(*image, QPointF((barEnd + 4) * 0.5, (842 - 46) * 0.5)));
    }
    // Six pages were rendered, yet the bytes were loaded once.
    EXPECT_EQ(handle->loadCount(), 1);
    // A turned page cannot use the committed bytes as they are.
    ASSERT_TRUE(manager.rotate(1, false));
    auto turned = manager.document()->page(1);
    auto image = turned->render(0.5);
    ASSERT_TRUE(image.has_value());
    // The turned page is 842 by 595 points; half of that is 421 by 297.5, and the height rounds up
    // to 298.
    EXPECT_EQ(image->size(), QSize(421, 298));
    // The count hasn't moved, so the turned page was drawn without loading the shared renderer
    // again.
    EXPECT_EQ(handle->loadCount(), 1);
}
