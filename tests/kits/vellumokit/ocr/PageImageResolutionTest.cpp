/*
 * Checks how the images drawn on a PDF page decide the resolution at which it is rendered for
 * recognition. The first tests feed in plain numbers: DrawnImage turns pixels and a placement
 * matrix into dpi, renderDpi bounds that value, withinLimits lowers it for large pages and
 * forRecognition logs the outcome. The ContentWalk tests build real pages in an in-memory QPDF
 * document and let largestImage find the image by walking the content stream and the forms it
 * draws. Within such a test all pages and streams share one document, which SetUp must open before
 * anything is built.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cmath>
#include <map>
#include <string>

#include "kits/vellumokit/ocr/PageImageResolution.h"
#include "kits/vellumokit/render/PDFPageRenderer.h"
#include "support/LogCapture.h"

using namespace vellumokit;

namespace {

// Taken from the renderer, so the expected values of the cap table depend on it: raising or
// lowering the renderer's limit means working them out again.
constexpr double kCap = PDFPageRenderer::kMaxPixelCount;
// Longest side in pixels handed to withinLimits. The banner of 7920 points would be 33000 pixels
// long at 300 dpi but only 600 high, so this limit and not the pixel count brings it down.
constexpr double kSide = 30000;

// The rule on an image of `pixels` drawn at `inches`, upright.
double ruleFor(QSize pixels, QSizeF inches) {
    // A placement maps the unit square onto the page in points, 72 to the inch: 8.5 x 11 inches
    // gives 612 and 792 on the diagonal, and 2550 pixels over 612 points is 300 dpi.
    const PageImageResolution::DrawnImage image{pixels,
                                                QTransform(inches.width() * 72, 0, 0, inches.height() * 72, 0, 0)};
    return PageImageResolution::renderDpi(image.dpi());
}

struct RuleCase {
    const char* name;
    QSize pixels;    // empty: a page without images
    QSizeF inches;
    double expected;
};

// The image's dpi is held between 150 and 600, and a page without an image gets 300. Where the two
// directions differ, the higher one counts: the fax has 1728 / (1728 / 204) = 204 across and 1078
// / 11 = 98 down, so it is rendered at 204. The squeezed scan has 1275 / 8.5 = 150 across and 300
// down, so it gets 300.
TEST(PageImageResolution, ThePageIsRenderedAtItsLargestImagesResolutionWithinBounds) {
    const RuleCase cases[] = {
        {"letter scan at 300 dpi", QSize(2550, 3300), QSizeF(8.5, 11), 300},
        {"letter scan at 400 dpi", QSize(3400, 4400), QSizeF(8.5, 11), 400},
        {"poster of 102 dpi", QSize(2550, 5100), QSizeF(25, 50), 150},
        {"1200-dpi line art", QSize(10200, 13200), QSizeF(8.5, 11), 600},
        {"undated PNG at 72 dpi", QSize(2550, 3300), QSizeF(2550 / 72.0, 3300 / 72.0), 150},
        {"fax at 204 by 98 dpi keeps its finer rows", QSize(1728, 1078), QSizeF(1728 / 204.0, 11), 204},
        {"squeezed the other way", QSize(1275, 3300), QSizeF(8.5, 11), 300},
        {"no image", QSize(), QSizeF(), 300},
    };
    for (const RuleCase& c : cases) {
        // A default QSize is empty, so the last case passes nullopt and never builds a matrix from
        // an invalid size.
        const double dpi = c.pixels.isEmpty() ? PageImageResolution::renderDpi(std::nullopt) : ruleFor(c.pixels, c.inches);
        EXPECT_NEAR(dpi, c.expected, 0.01) << c.name;
    }
    // NaN and zero count as no known resolution and give 300. Plain clamping would not do: it
    // would turn 0 into 150, and NaN passes through comparisons unchanged.
    EXPECT_EQ(PageImageResolution::renderDpi(std::optional<double>(std::nan(""))), 300);
    EXPECT_EQ(PageImageResolution::renderDpi(std::optional<double>(0.0)), 300);
}

TEST(PageImageResolution, ATurnedOrMirroredImageHasTheResolutionOfItsOwnSides) {
    // 2550 x 3300 pixels turned a quarter: its rows run up the page, 11 inches
    // wide as drawn; the other way round they would read 231.8 and 388.2 dpi.
    const PageImageResolution::DrawnImage turned{QSize(3300, 2550), QTransform(0, 792, -612, 0, 612, 0)};
    // The diagonal of this matrix is zero, so each side has to be measured as the length of its
    // mapped vector: the 3300 pixels run along (0, 792), which is 11 inches and 300 dpi.
    EXPECT_NEAR(turned.horizontalDpi(), 300, 1e-9);
    EXPECT_NEAR(turned.verticalDpi(), 300, 1e-9);
    EXPECT_NEAR(turned.area(), 612.0 * 792, 1e-6);
    const PageImageResolution::DrawnImage mirrored{QSize(2550, 3300), QTransform(612, 0, 0, -792, 0, 792)};
    EXPECT_NEAR(mirrored.dpi(), 300, 1e-9);
    // The determinant of a mirrored placement is negative, here 612 x -792. The area must still be
    // positive, or a mirrored scan would lose to any small image when the largest is chosen.
    EXPECT_NEAR(mirrored.area(), 612.0 * 792, 1e-6);
}

struct CapCase {
    const char* name;
    double dpi;
    // The page size in points, not the size of an image on it.
    QSizeF points;
    double expected;
};

// A dpi that fits is returned as it is, even a fraction; one that does not fit drops to a whole
// number. For the 1800 x 3600 point poster, 231 dpi gives 5775 x 11550 = 66,701,250 pixels, while
// 232 would give 5800 x 11600 = 67,280,000 and pass the cap.
TEST(PageImageResolution, APageOverTheCapGetsTheHighestWholeDpiWithinIt) {
    const CapCase cases[] = {
        {"letter at 300 fits", 300, QSizeF(612, 792), 300},
        {"a fraction that fits stays", 299.5, QSizeF(612, 792), 299.5},
        {"undated PNG page at 150 fits", 150, QSizeF(2550, 3300), 150},
        {"undated PNG page forced to 300", 300, QSizeF(2550, 3300), 203},
        {"poster 25 x 50 in at 300", 300, QSizeF(1800, 3600), 231},
        {"9000 px square at 300 dpi, page at 300", 300, QSizeF(2160, 2160), 273},
        {"35000 px square at 300 dpi", 300, QSizeF(8400, 8400), 70},
        {"600 dpi forced on a large drawing", 600, QSizeF(2592, 1728), 278},
        {"a long banner passes the side", 300, QSizeF(7920, 144), 272},
    };
    for (const CapCase& c : cases) {
        const double dpi = PageImageResolution::withinLimits(c.dpi, c.points, kCap, kSide);
        EXPECT_DOUBLE_EQ(dpi, c.expected) << c.name;
        // Within the cap as the renderer counts, and one more dpi would not be.
        auto pixels = [&](double d) {
            // Each side is rounded to whole pixels before multiplying. The product of the
            // unrounded sides can fall on the other side of the cap when a page is close to it.
            return std::round(c.points.width() * d / 72) * std::round(c.points.height() * d / 72);
        };
        auto side = [&](double d) { return std::round(std::max(c.points.width(), c.points.height()) * d / 72); };
        EXPECT_LE(pixels(dpi), kCap) << c.name;
        EXPECT_LE(side(dpi), kSide) << c.name;
        // Only a lowered result has to be the highest possible. One that was returned unchanged
        // may leave plenty of room above it.
        if (dpi < c.dpi) {
            EXPECT_TRUE(pixels(dpi + 1) > kCap || side(dpi + 1) > kSide) << c.name;
        }
    }
}

TEST(PageImageResolution, OnlyAReductionIsLoggedWithPageAndBothResolutions) {
    testsupport::LogCapture log(testsupport::LogCapture::Source::kits);
    EXPECT_EQ(PageImageResolution::forRecognition(300, QSizeF(612, 792), 1), 300);
    // This has to be asked before the second call, because the capture keeps its lines and page 4
    // adds exactly this wording.
    EXPECT_FALSE(log.contains("is recognised at"));
    EXPECT_TRUE(log.contains("#ocr Page 1 is rendered at 300 dpi for recognition"));
    // The same poster as in the cap table, so forRecognition must arrive at the same 231 dpi with
    // the limits it applies itself.
    EXPECT_EQ(PageImageResolution::forRecognition(300, QSizeF(1800, 3600), 4), 231);
    EXPECT_TRUE(log.contains("#ocr Page 4 is recognised at 231 dpi instead of 300 dpi"));
}

// Pages whose content draws images built from these resources.
class ContentWalk : public ::testing::Test {
protected:
    // Streams and indirect objects belong to a document, so it has to exist before the helpers
    // below run. Their handles are of use only while the fixture lives.
    void SetUp() override { pdf_.emptyPDF(); }

    // The walk reads an image's dictionary only, so its samples stay a byte.
    QPDFObjectHandle imageXObject(int width, int height) {
        QPDFObjectHandle stream = pdf_.newStream(std::string(1, '\0'));
        // getDict gives a handle to the stream's own dictionary, not a copy, so these calls change
        // the stream itself.
        stream.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        stream.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        stream.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(width));
        stream.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(height));
        stream.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
        stream.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        return stream;
    }
    // Builds a form XObject with resources of its own. An empty matrix leaves /Matrix out, which
    // PDF reads as the identity, so both ways of writing a form can be tested.
    QPDFObjectHandle form(const std::string& content, const std::string& matrix,
                          const std::map<std::string, QPDFObjectHandle>& xobjects) {
        QPDFObjectHandle stream = pdf_.newStream(content);
        stream.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        stream.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        // Wide enough to hold everything the tests draw, so clipping to the box plays no part in
        // the results.
        stream.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 10000 10000]"));
        if (!matrix.empty()) stream.getDict().replaceKey("/Matrix", QPDFObjectHandle::parse(matrix));
        stream.getDict().replaceKey("/Resources", resources(xobjects));
        return stream;
    }
    // The names carry their leading slash, as qpdf expects of dictionary keys. An empty map still
    // yields an empty /XObject dictionary, which the self-drawing form below needs to add itself
    // to.
    QPDFObjectHandle resources(const std::map<std::string, QPDFObjectHandle>& xobjects) {
        QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
        for (const auto& [name, object] : xobjects) dict.replaceKey(name, object);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", dict);
        return resources;
    }
    // Adds a new letter page at the end of the document on each call, so calling it twice with the
    // same content gives two separate pages. The matrix 612 0 0 792 0 0 fills such a page.
    QPDFPageObjectHelper page(const std::string& content, const std::map<std::string, QPDFObjectHandle>& xobjects) {
        QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
        page.replaceKey("/Resources", resources(xobjects));
        page.replaceKey("/Contents", pdf_.newStream(content));
        QPDFPageObjectHelper helper(pdf_.makeIndirectObject(page));
        QPDFPageDocumentHelper(pdf_).addPage(helper, false);
        return helper;
    }

    QPDF pdf_;
};

TEST_F(ContentWalk, ImagesArePlacedThroughTheirTransformsAndTheLargestWins) {
    const QPDFObjectHandle scan = imageXObject(2550, 3300);
    const QPDFObjectHandle logo = imageXObject(1200, 1200);  // 600 dpi, an inch square
    struct Case {
        const char* name;
        std::string content;
        std::map<std::string, QPDFObjectHandle> xobjects;
        QSizeF drawn;  // points; empty: no image
        // Looked at only when an image is expected; the cases without one check for the default of
        // 300 dpi.
        double dpi;
    };
    // The matrices multiply from the innermost outwards. Two scaled cm draw 2 x 153 = 306 by 2 x
    // 198 = 396 points, so 2550 pixels over 4.25 inches are 600 dpi. In the nested forms the
    // page's 0.5 and the outer form's 2 cancel out, which leaves 612 x 792. The logo is finer at
    // 600 dpi but covers only 72 x 72 points, so the scan wins whichever comes first.
    const Case cases[] = {
        {"drawn over the page", "q 612 0 0 792 0 0 cm /Im0 Do Q", {{"/Im0", scan}}, QSizeF(612, 792), 300},
        {"through two scaled cm", "q 2 0 0 2 0 0 cm q 153 0 0 198 10 10 cm /Im0 Do Q Q", {{"/Im0", scan}},
         QSizeF(306, 396), 600},
        {"a cm inside q/Q leaves what follows alone", "q 4 0 0 4 0 0 cm Q 612 0 0 792 0 0 cm /Im0 Do",
         {{"/Im0", scan}}, QSizeF(612, 792), 300},
        {"an unbalanced Q restores nothing", "Q Q 612 0 0 792 0 0 cm /Im0 Do", {{"/Im0", scan}}, QSizeF(612, 792),
         300},
        {"inside a form with its /Matrix",
         "q 1 0 0 1 0 0 cm /Fm0 Do Q",
         {{"/Fm0", form("q 306 0 0 396 0 0 cm /Im0 Do Q", "[2 0 0 2 0 0]", {{"/Im0", scan}})}},
         QSizeF(612, 792), 300},
        {"a form in a form",
         "0.5 0 0 0.5 0 0 cm /Fm0 Do",
         {{"/Fm0", form("/Fm1 Do", "[2 0 0 2 0 0]",
                        {{"/Fm1", form("612 0 0 792 0 0 cm /Im0 Do", "", {{"/Im0", scan}})}})}},
         QSizeF(612, 792), 300},
        {"an inline image", "q 144 0 0 72 0 0 cm BI /W 600 /H 300 /BPC 1 /IM true ID \xff\x00 EI Q", {},
         QSizeF(144, 72), 300},
        {"an inline image with long keys",
         "q 72 0 0 72 0 0 cm BI /Width 150 /Height 150 /BitsPerComponent 8 /ColorSpace /DeviceGray ID "
         "\x01\x02\x03 EI Q",
         {}, QSizeF(72, 72), 150},
        {"the larger of two images, not the finer", "q 72 0 0 72 0 0 cm /Logo Do Q q 612 0 0 792 0 0 cm /Im0 Do Q",
         {{"/Im0", scan}, {"/Logo", logo}}, QSizeF(612, 792), 300},
        {"the larger also when it comes first", "q 612 0 0 792 0 0 cm /Im0 Do Q q 72 0 0 72 0 0 cm /Logo Do Q",
         {{"/Im0", scan}, {"/Logo", logo}}, QSizeF(612, 792), 300},
        {"text and paths only", "BT /F1 12 Tf (Hello) Tj ET 0 0 m 100 100 l S", {}, QSizeF(), 0},
        {"a name not among the resources", "q 612 0 0 792 0 0 cm /Missing Do Q", {{"/Im0", scan}}, QSizeF(), 0},
        {"an image drawn with no size", "q 0 0 0 0 0 0 cm /Im0 Do Q", {{"/Im0", scan}}, QSizeF(), 0},
    };
    for (const Case& c : cases) {
        const auto found = PageImageResolution::largestImage(page(c.content, c.xobjects));
        if (c.drawn.isEmpty()) {
            EXPECT_FALSE(found.has_value()) << c.name;
            EXPECT_EQ(PageImageResolution::renderDpi(page(c.content, c.xobjects)), 300) << c.name;
            continue;
        }
        // Has to stop the test here, since the lines below dereference the result.
        ASSERT_TRUE(found.has_value()) << c.name;
        // Mapping the unit square gives the rectangle the image covers on the page, in points.
        const QRectF drawn = found->placement.mapRect(QRectF(0, 0, 1, 1));
        EXPECT_NEAR(drawn.width(), c.drawn.width(), 1e-6) << c.name;
        EXPECT_NEAR(drawn.height(), c.drawn.height(), 1e-6) << c.name;
        EXPECT_NEAR(found->dpi(), c.dpi, 1e-6) << c.name;
    }
}

TEST_F(ContentWalk, CyclesDeepNestingAndBadContentEndWithoutImagesFromThem) {
    const QPDFObjectHandle scan = imageXObject(2550, 3300);
    // A form that draws itself, beside the page's image.
    QPDFObjectHandle loop = form("/Self Do", "", {});
    // A form can only be put among its own resources once it exists, so the reference to itself is
    // added afterwards. The page draws its own image after this form, so the walk has to come back
    // from the cycle.
    loop.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/Self", loop);
    EXPECT_NEAR(PageImageResolution::renderDpi(
                    page("/Self Do q 612 0 0 792 0 0 cm /Im0 Do Q", {{"/Self", loop}, {"/Im0", scan}})),
                300, 1e-6);

    // Forms nested far deeper than any layout: the image at the bottom is not reached.
    QPDFObjectHandle inner = form("612 0 0 792 0 0 cm /Im0 Do", "", {{"/Im0", imageXObject(5100, 6600)}});
    // Each pass wraps the form made so far in a new one, which puts the image below 41 forms. The
    // fan further down needs only ten levels and its image must be found, so the depth limit has
    // to lie between the two.
    for (int i = 0; i < 40; ++i) inner = form("/Fm Do", "", {{"/Fm", inner}});
    EXPECT_FALSE(PageImageResolution::largestImage(page("/Fm Do", {{"/Fm", inner}})).has_value());

    // Ten forms each drawing the next ten times: a thousand million draws if each were walked.
    QPDFObjectHandle fan = form("612 0 0 792 0 0 cm /Im0 Do", "", {{"/Im0", scan}});
    for (int i = 0; i < 9; ++i) {
        fan = form("/F Do /F Do /F Do /F Do /F Do /F Do /F Do /F Do /F Do /F Do", "", {{"/F", fan}});
    }
    // The image is already met on the first way down, so a walk that limits its work can stop
    // early and still give the right answer.
    const auto fanned = PageImageResolution::largestImage(page("/F Do", {{"/F", fan}}));
    ASSERT_TRUE(fanned.has_value());
    EXPECT_NEAR(fanned->dpi(), 300, 1e-6);

    // Stray tokens after the image: qpdf reads on past them, as readers draw on.
    const QPDFObjectHandle fine = imageXObject(3000, 3000);
    // 3000 pixels over 8.5 inches are about 352.9 dpi, against 272.7 down the page. The value lies
    // within the bounds and is not 300, so it can't be mistaken for the default of a page without
    // images.
    EXPECT_NEAR(PageImageResolution::renderDpi(page("q 612 0 0 792 0 0 cm /Im0 Do Q ) ] >> <<< }", {{"/Im0", fine}})),
                3000 / 8.5, 1e-6);
    // Content that cannot be decoded counts as showing no image, in the page and in a form.
    QPDFPageObjectHelper undecodable = page("", {{"/Im0", fine}});
    // The data is plain text but declared as Flate, so decoding it fails although the operators
    // themselves would draw an image.
    undecodable.getObjectHandle().getKey("/Contents").replaceStreamData(
        "q 612 0 0 792 0 0 cm /Im0 Do Q", QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    EXPECT_FALSE(PageImageResolution::largestImage(undecodable).has_value());
    EXPECT_EQ(PageImageResolution::renderDpi(undecodable), 300);
    QPDFObjectHandle broken = form("", "", {{"/Im0", fine}});
    broken.replaceStreamData("612 0 0 792 0 0 cm /Im0 Do", QPDFObjectHandle::newName("/FlateDecode"),
                             QPDFObjectHandle::newNull());
    // The broken form yields nothing, and the page's content after it is still read: the scan it
    // draws has 300 dpi.
    EXPECT_NEAR(PageImageResolution::renderDpi(
                    page("/Fm0 Do q 612 0 0 792 0 0 cm /Im0 Do Q", {{"/Fm0", broken}, {"/Im0", scan}})),
                300, 1e-6);
    EXPECT_FALSE(PageImageResolution::largestImage(page("/Fm0 Do", {{"/Fm0", broken}})).has_value());
}

}  // namespace
