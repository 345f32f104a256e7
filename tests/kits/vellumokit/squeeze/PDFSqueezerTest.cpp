/*
 * Builds PDFs in memory, puts them through PDFSqueezer and checks what comes back, as bytes and
 * through other readers. Inputs come from the fixtures helpers or, where a page needs a form or a
 * one-bit image, are put together here object by object with qpdf. Many tests write input and
 * result to a temporary folder with writeBoth, because the fixtures list images, extract text and
 * check structure from files. Others reopen the result with firstImage to look at the stored JPEG
 * itself. Modes looked up by id come from a process-wide list, which has to hold "web", "ebook",
 * "print" and "archive" while these tests run.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDFWriter.hh>

#include <QPainter>

#include "kits/vellumokit/squeeze/JpegCodec.h"
#include "kits/vellumokit/squeeze/PDFSqueezer.h"
#include "kits/vellumokit/ScanFixture.h"

using namespace vellumokit;

namespace {

// The folder is deleted with this object, so it has to stay in scope until the last check that
// reads one of its files. QTemporaryDir cannot be copied, which is why writeBoth fills in an
// existing object instead of returning one.
struct Squeezed {
    QTemporaryDir dir;
    QString input;
    QString output;
};

// Returns void because the ASSERT macros need that. A failed ASSERT leaves only this function, so
// the calling test still goes on to its own checks.
void writeBoth(Squeezed& files, const std::string& input, const std::string& output) {
    files.input = files.dir.filePath("in.pdf");
    files.output = files.dir.filePath("out.pdf");
    ASSERT_TRUE(fixtures::writeFile(files.input, input));
    ASSERT_TRUE(fixtures::writeFile(files.output, output));
}

std::string withoutSpace(std::string text) {
    // The parameter is unsigned because isspace is undefined for negative values, which UTF-8
    // bytes above 0x7F become where char is signed.
    std::erase_if(text, [](unsigned char c) { return std::isspace(c); });
    return text;
}

}  // namespace

// Runs two inputs through every built-in mode, so a mode added to the defaults is tested without a
// change here. It has to make both 300-dpi scans smaller and land on its own dpi.
TEST(PDFSqueezer, EachBuiltInModeResamplesAScanToItsDpiAndShrinksTheFile) {
    const std::string dct = fixtures::scanPdf(300, fixtures::Encoding::DCT, 2);
    const std::string flate = fixtures::scanPdf(300, fixtures::Encoding::Flate, 1);
    struct Case {
        // Points at the strings above, which outlive the loop, so the large PDFs are not copied
        // into the cases.
        const std::string* input;
        const char* name;
        int pages;
    };
    for (const Case& c : {Case{&dct, "DCT", 2}, Case{&flate, "Flate", 1}}) {
        for (const auto& mode : generateDefaultSqueezeModes()) {
            SCOPED_TRACE(std::string(c.name) + " " + mode.id);
            std::string error;
            std::vector<std::int64_t> progress;
            PDFSqueezer::Report report;
            auto result = PDFSqueezer::squeeze(
                *c.input, mode, &error, [&](std::int64_t done, std::int64_t) { progress.push_back(done); }, &report);
            ASSERT_TRUE(result.has_value()) << error;
            EXPECT_LT(result->size(), c.input->size());
            EXPECT_EQ(report.imagesFound, c.pages);
            EXPECT_EQ(report.imagesReplaced, c.pages);
            // Stops here when no progress came, since back() on an empty vector is undefined.
            ASSERT_FALSE(progress.empty());
            // Progress counts images, not bytes; with one image to a page the last value equals
            // the page count.
            EXPECT_EQ(progress.back(), c.pages);

            Squeezed files;
            writeBoth(files, *c.input, *result);
            EXPECT_TRUE(fixtures::qpdfCheck(files.output));
            EXPECT_EQ(fixtures::pageCount(files.output), c.pages);
            // Spaces and line breaks may be extracted differently from the rewritten file, so only
            // the other characters are compared.
            EXPECT_EQ(withoutSpace(fixtures::pdfText(files.output)), withoutSpace(fixtures::pdfText(files.input)));
            const auto images = fixtures::listImages(files.output);
            ASSERT_EQ(static_cast<int>(images.size()), c.pages);
            for (const auto& image : images) {
                EXPECT_EQ(image.encoding, "jpeg");
                // An image has a whole number of pixels, so its resolution can miss the mode's
                // slightly. Two percent of 72 dpi allows 1.44 either way.
                EXPECT_NEAR(image.xppi, mode.dpi, mode.dpi * 0.02);
                EXPECT_NEAR(image.yppi, mode.dpi, mode.dpi * 0.02);
            }
        }
    }
}

// Having nothing to gain is a success, not an error: the call returns a value that holds the
// input's own bytes.
TEST(PDFSqueezer, AFileThatCannotShrinkKeepsItsBytes) {
    const auto mode = *getSqueezeMode("archive");
    // A small image drawn at 72 dpi and already compressed harder than the mode would.
    const std::string rough = fixtures::makePdf({{fixtures::scanImage(72), fixtures::Encoding::DCT, 20, "Rough"}});
    const std::string textOnly = fixtures::makePdf({{QImage(), fixtures::Encoding::DCT, 95, "Only text here"}});
    // This output is the input of the third case below, so squeezing twice with the same mode has
    // to give the same file as squeezing once.
    auto once = PDFSqueezer::squeeze(fixtures::scanPdf(150), *getSqueezeMode("web"));
    ASSERT_TRUE(once.has_value());
    struct Case {
        const char* name;
        std::string input;
        ZedodAZASqueezeMode mode;
    };
    for (const Case& c : {Case{"rough image", rough, mode}, Case{"text only", textOnly, mode},
                          Case{"squeezed before", *once, *getSqueezeMode("web")}}) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto result = PDFSqueezer::squeeze(c.input, c.mode, &error);
        ASSERT_TRUE(result.has_value()) << error;
        // Compared inside EXPECT_TRUE so that a failure does not print two binary PDFs, as
        // EXPECT_EQ would.
        EXPECT_TRUE(*result == c.input);
    }
}

// Covers three rules of squeezePages: modes apply page by page, a shared image takes the highest
// dpi that its pages ask for, and one page without a mode protects the images it shares.
TEST(PDFSqueezer, EachPageFollowsItsOwnModeAndASharedImageIsResampledOnceForTheGentlest) {
    const QImage scan = fixtures::scanImage(150);
    const std::string separate = fixtures::makePdf({{scan, fixtures::Encoding::DCT, 95, "One"},
                                                    {fixtures::scanImage(150, 9), fixtures::Encoding::DCT, 95, "Two"},
                                                    {fixtures::scanImage(150, 11), fixtures::Encoding::DCT, 95, "Three"}});
    // The final true makes both pages use one image object, which is why the report further down
    // counts one image for two pages.
    const std::string shared = fixtures::makePdf(
        {{scan, fixtures::Encoding::DCT, 95, "One"}, {scan, fixtures::Encoding::DCT, 95, "Two"}}, true);

    // One entry for each page, in page order. Neither "original" nor an unknown id gives a mode,
    // so pages two and three keep their images.
    auto perPage = PDFSqueezer::squeezePages(
        separate, PDFSqueezer::modesForIdentifiers({"web", "original", "no such mode"}));
    ASSERT_TRUE(perPage.has_value());
    Squeezed a;
    writeBoth(a, separate, *perPage);
    auto images = fixtures::listImages(a.output);
    ASSERT_EQ(images.size(), 3u);
    // Only the first page moves, from 150 dpi to the 72 of "web"; the other two stay at 150.
    EXPECT_NEAR(images[0].xppi, 72, 2);
    EXPECT_NEAR(images[1].xppi, 150, 2);
    EXPECT_NEAR(images[2].xppi, 150, 2);
    EXPECT_EQ(fixtures::listImages(a.input)[1].encoding, "jpeg");

    PDFSqueezer::Report report;
    // The pages ask for 72 and 100 dpi. The image is resampled once to 100, as 72 would give the
    // second page less than it asked for.
    auto squeezedShared = PDFSqueezer::squeezePages(shared, {*getSqueezeMode("web"), ZedodAZASqueezeMode{"x", "x", 100, 50}},
                                                    nullptr, {}, &report);
    ASSERT_TRUE(squeezedShared.has_value());
    EXPECT_EQ(report.imagesFound, 1);
    EXPECT_EQ(report.imagesReplaced, 1);
    Squeezed b;
    writeBoth(b, shared, *squeezedShared);
    images = fixtures::listImages(b.output);
    // The listing has an entry for each drawing, so the one shared image shows up twice, both
    // times at 100 dpi.
    ASSERT_EQ(images.size(), 2u);
    EXPECT_NEAR(images[0].xppi, 100, 2);
    EXPECT_NEAR(images[1].xppi, 100, 2);

    // A page that keeps its images keeps a shared one for every page.
    auto kept = PDFSqueezer::squeezePages(shared, {*getSqueezeMode("web"), std::nullopt});
    ASSERT_TRUE(kept.has_value());
    // The empty mode of page two outweighs "web" on page one. No other image is left to change, so
    // the input comes back byte for byte.
    EXPECT_TRUE(*kept == shared);
}

// Failure is an empty optional plus a text in error. Only one telling word is looked for, so the
// rest of the message can be reworded freely.
TEST(PDFSqueezer, BadInputIsAnErrorWithAReason) {
    const std::string good = fixtures::makePdf({{QImage(), fixtures::Encoding::DCT, 95, "Locked"}});
    const std::string locked = fixtures::lockedPdf();
    struct Case {
        const char* name;
        std::string input;
        const char* reason;
    };
    for (const Case& c : {Case{"not a PDF", "hello, world", "damaged"}, Case{"empty", "", "damaged"},
                          Case{"encrypted", locked, "encrypted"}}) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(PDFSqueezer::squeeze(c.input, *getSqueezeMode("web"), &error).has_value());
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

namespace {

// One image, drawn at half size through a form on the first page and, when
// asked, at full size straight on a second page.
std::string formPdf(bool alsoFullSize) {
    // At 150 dpi the scan fills a page of 595.28 by 841.89 points; the drawing sizes below build
    // on that.
    const QImage scan = fixtures::scanImage(150);
    QPDF pdf;
    pdf.emptyPDF();
    auto image = QPDFObjectHandle::newStream(&pdf);
    auto dict = image.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(scan.width()));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(scan.height()));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    // Hands over bytes that are already JPEG and names their filter to match, so qpdf stores them
    // as they are. The null says there are no decode parameters.
    image.replaceStreamData(fixtures::jpegBytes(scan, 95), QPDFObjectHandle::newName("/DCTDecode"),
                            QPDFObjectHandle::newNull());
    // An image is drawn into a unit square, so this matrix stretches it over the full page size in
    // the form's own space.
    auto form = QPDFObjectHandle::newStream(&pdf, "q 595.28 0 0 841.89 0 0 cm /Im0 Do Q\n");
    auto formDict = form.getDict();
    formDict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    formDict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    formDict.replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 595.28 841.89]"));
    // Halves whatever the form draws: 595.28 points become 297.64, so the same pixels are twice as
    // dense and 150 dpi turns into 300 on the page.
    formDict.replaceKey("/Matrix", QPDFObjectHandle::parse("[0.5 0 0 0.5 0 0]"));
    formDict.replaceKey("/Resources", QPDFObjectHandle::parse("<< /XObject << >> >>"));
    // getKey returns a handle to the same dictionary, not a copy, so the image really ends up in
    // the form's resources.
    formDict.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", image);
    auto addPage = [&](const std::string& content, const char* name, QPDFObjectHandle xobject) {
        // A page is referred to from the page tree, so it is made an indirect object before it is
        // added.
        auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Page /MediaBox [0 0 595.28 841.89] /Resources << /XObject << >> >> >>"));
        page.getKey("/Resources").getKey("/XObject").replaceKey(name, xobject);
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
        // The false appends, which keeps the pages in the order of the addPage calls.
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    };
    // This matrix only shifts by 10 points. The halving has to be found in the form's own /Matrix,
    // by following the drawing into the form.
    addPage("q 1 0 0 1 10 10 cm /Fm0 Do Q\n", "/Fm0", form);
    if (alsoFullSize) addPage("q 595.28 0 0 841.89 0 0 cm /Im0 Do Q\n", "/Im0", image);
    QPDFWriter writer(pdf);
    // Memory output has to be chosen before write(), and the buffer can be fetched only after it.
    writer.setOutputMemory();
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    // The length is passed along because a PDF may hold zero bytes, at which a plain C string
    // would end.
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

}  // namespace

TEST(PDFSqueezer, AnImageIsMeasuredAtTheLargestSizeItIsDrawnAtThroughForms) {
    // Its 150 dpi is exactly the scan's density at full page size and half of its density through
    // the form.
    const auto mode = ZedodAZASqueezeMode{"m", "m", 150, 60};
    struct Case {
        bool alsoFullSize;
        std::vector<double> ppi;  // per drawing, as pdfimages sees them
    };
    // Half size through the form: 300 dpi drawn, resampled to 150; also drawn
    // at full size (150 dpi there): kept at its pixels, so 300 in the form.
    for (const Case& c : {Case{false, {150}}, Case{true, {300, 150}}}) {
        SCOPED_TRACE(c.alsoFullSize);
        const std::string input = formPdf(c.alsoFullSize);
        auto result = PDFSqueezer::squeeze(input, mode);
        ASSERT_TRUE(result.has_value());
        // When the image is also drawn at full size it keeps its pixels, so there the saving
        // cannot come from resampling.
        EXPECT_LT(result->size(), input.size());
        Squeezed files;
        writeBoth(files, input, *result);
        EXPECT_TRUE(fixtures::qpdfCheck(files.output));
        const auto images = fixtures::listImages(files.output);
        // Has to stop the test on a mismatch, because the loop below indexes c.ppi by the number
        // of images found.
        ASSERT_EQ(images.size(), c.ppi.size());
        for (std::size_t i = 0; i < images.size(); ++i) EXPECT_NEAR(images[i].xppi, c.ppi[i], 3) << i;
    }
}

TEST(PDFSqueezer, BilevelScansStayLosslessAtTheirResolution) {
    // A 300-dpi black-and-white page of text-like strokes, 0 for black.
    const int width = 2480;
    // On a page 595.28 points wide this makes 300 dpi: 2480 / 595.28 * 72 is 299.96.
    const int height = 3508;
    // Rows of one-bit samples start on a byte boundary, so the width is rounded up: (2480 + 7) / 8
    // is 310 bytes.
    const std::size_t rowBytes = (width + 7) / 8;
    // Ink of a drawing: many filled shapes of every size, none like another.
    QImage text(width, height, QImage::Format_Grayscale8);
    text.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read below.
        QPainter painter(&text);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        // A fixed seed gives the same number sequence on every run.
        std::mt19937 random(5);
        for (int i = 0; i < 400; ++i) {
            const int w = 10 + static_cast<int>(random() % 160);
            const int h = 10 + static_cast<int>(random() % 160);
            // Width and height are at most 169, so the ranges stay positive (2480 - 169 is 2311)
            // and each ellipse lies inside the page.
            painter.drawEllipse(static_cast<int>(random() % (width - w)), static_cast<int>(random() % (height - h)), w, h);
        }
    }
    // All bits set is an all-white page; the loop only has to clear the bits of dark pixels.
    std::string bits(rowBytes * height, '\xFF');
    for (int y = 0; y < height; ++y) {
        const uchar* row = text.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            // The leftmost pixel is the highest bit. For x = 10 the byte is 10 / 8 = 1 and the
            // mask 0x80 >> 2 = 0x20, so that byte is ANDed with 0xDF.
            if (row[x] < 128) bits[static_cast<std::size_t>(y) * rowBytes + x / 8] &= static_cast<char>(~(0x80 >> (x % 8)));
        }
    }
    QPDF pdf;
    pdf.emptyPDF();
    auto image = QPDFObjectHandle::newStream(&pdf);
    image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(width));
    image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(height));
    // With one bit in /DeviceGray a 0 is black and a 1 is white, which fits the bits packed above.
    image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(1));
    image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    image.replaceStreamData(fixtures::flateBytes(bits), QPDFObjectHandle::newName("/FlateDecode"),
                            QPDFObjectHandle::newNull());
    auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 595.28 841.89] /Resources << /XObject << >> >> >>"));
    page.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", image);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "q 595.28 0 0 841.89 0 0 cm /Im0 Do Q\n"));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    const std::string input(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());

    // "web" would bring a colour scan down to 72 dpi, so it shows clearly that a one-bit image is
    // exempt from resampling.
    auto result = PDFSqueezer::squeeze(input, *getSqueezeMode("web"));
    ASSERT_TRUE(result.has_value());
    EXPECT_LT(result->size(), input.size());
    Squeezed files;
    writeBoth(files, input, *result);
    EXPECT_TRUE(fixtures::qpdfCheck(files.output));
    const auto images = fixtures::listImages(files.output);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, width);
    EXPECT_EQ(images[0].height, height);
    EXPECT_NEAR(images[0].xppi, 300, 2);
    // CCITT fax coding is lossless for one-bit images, so the file can shrink without touching a
    // pixel.
    EXPECT_EQ(images[0].encoding, "ccitt");
    // Not one pixel changed.
    fixtures::run("pdftoppm", {"-r", "150", "-gray", files.input, files.dir.filePath("before")});
    fixtures::run("pdftoppm", {"-r", "150", "-gray", files.output, files.dir.filePath("after")});
    // pdftoppm adds the page number and, with -gray, the .pgm ending to the name it was given.
    const auto before = fixtures::readFile(files.dir.filePath("before-1.pgm"));
    const auto after = fixtures::readFile(files.dir.filePath("after-1.pgm"));
    // Without this, two failed renderings that both read as empty would compare equal and pass.
    ASSERT_GT(before.size(), 1000u);
    EXPECT_TRUE(before == after);
}

namespace {

// The raw stream of the document's first image, and its dictionary's colour space.
struct FirstImage {
    std::string data;
    // This and filter stay empty when the dictionary entry is not a plain name, for example an
    // array.
    std::string colorSpace;
    std::string filter;
};

// Takes the first page that has an image and returns at once; without any image all three strings
// are empty. qpdf reads from pdfData without copying it, so the string has to outlive the QPDF
// object.
FirstImage firstImage(const std::string& pdfData) {
    QPDF pdf;
    pdf.processMemoryFile("squeezed", pdfData.data(), pdfData.size());
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        for (auto& [name, image] : page.getImages()) {
            auto dict = image.getDict();
            // Raw means that no filter is undone: for a /DCTDecode image these bytes are the JPEG
            // itself, ready for JpegCodec.
            auto raw = image.getRawStreamData();
            FirstImage first{std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()), {}, {}};
            if (dict.getKey("/ColorSpace").isName()) first.colorSpace = dict.getKey("/ColorSpace").getName();
            if (dict.getKey("/Filter").isName()) first.filter = dict.getKey("/Filter").getName();
            return first;
        }
    }
    return {};
}

// A grey page stored as colour: every pixel's channels within a step or two of each other.
QImage greyInColour(int dpi) {
    const QImage scan = fixtures::scanImage(dpi);
    QImage colour(scan.width(), scan.height(), QImage::Format_RGB888);
    for (int y = 0; y < scan.height(); ++y) {
        // Rows are fetched one by one because QImage pads each to a multiple of four bytes, so
        // they need not follow each other directly.
        const uchar* in = scan.constScanLine(y);
        uchar* out = colour.scanLine(y);
        for (int x = 0; x < scan.width(); ++x) {
            // The middle of the three channel bytes serves as the grey value for all of the output
            // channels.
            const uchar grey = in[3 * x + 1];
            out[3 * x] = grey;
            // Adds 0, 1 or 2 in a diagonal pattern: at x = 4, y = 1 a grey of 200 becomes 200,
            // 202, 200. The limit matters near white, where 254 + 2 would wrap round to 0.
            out[3 * x + 1] = static_cast<uchar>(std::min(255, grey + (x + y) % 3));
            out[3 * x + 2] = grey;
        }
    }
    return colour;
}

}  // namespace

TEST(PDFSqueezer, AGreyImageStoredAsColourComesBackAsOneGreyChannel) {
    // Flate is lossless, so the small channel differences reach the squeezer exactly as they were
    // made.
    const std::string input = fixtures::makePdf({{greyInColour(150), fixtures::Encoding::Flate, 0, "Grey"}});
    auto result = PDFSqueezer::squeeze(input, *getSqueezeMode("ebook"));
    ASSERT_TRUE(result.has_value());
    const auto image = firstImage(*result);
    EXPECT_EQ(image.colorSpace, "/DeviceGray");
    // The colour space in the dictionary and the channel count in the JPEG are separate statements
    // that have to agree, so both are checked.
    const auto frame = JpegCodec::frame(image.data);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->components, 1);
    Squeezed files;
    writeBoth(files, input, *result);
    EXPECT_TRUE(fixtures::qpdfCheck(files.output));
    const auto images = fixtures::listImages(files.output);
    ASSERT_EQ(images.size(), 1u);
    // The grey it shows is the grey it had.
    fixtures::run("pdftoppm", {"-r", "50", "-gray", files.input, files.dir.filePath("before")});
    fixtures::run("pdftoppm", {"-r", "50", "-gray", files.output, files.dir.filePath("after")});
    const QImage before(files.dir.filePath("before-1.pgm"));
    const QImage after(files.dir.filePath("after-1.pgm"));
    // The loop reads both images at the same coordinates, so their sizes have to match first.
    ASSERT_EQ(before.size(), after.size());
    double difference = 0;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) difference += std::abs(qGray(before.pixel(x, y)) - qGray(after.pixel(x, y)));
    }
    // The mean difference must stay under 4 of 255 levels, which leaves room for JPEG loss but not
    // for a shift in brightness. Had neither image loaded, this would be 0 / 0, which is not a
    // number and fails the comparison.
    EXPECT_LT(difference / (before.width() * before.height()), 4.0);

    // A page with real colour keeps its three channels.
    const std::string colour = fixtures::scanPdf(150, fixtures::Encoding::Flate, 1);
    auto kept = PDFSqueezer::squeeze(colour, *getSqueezeMode("ebook"));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(firstImage(*kept).colorSpace, "/DeviceRGB");
    EXPECT_EQ(JpegCodec::frame(firstImage(*kept).data)->components, 3);
}

TEST(PDFSqueezer, OutputJpegIsValidProgressiveWithOptimisedTablesAndNoLargerThanBaseline) {
    const std::string input = fixtures::scanPdf(300, fixtures::Encoding::DCT, 1);
    const auto mode = *getSqueezeMode("print");
    auto result = PDFSqueezer::squeeze(input, mode);
    ASSERT_TRUE(result.has_value());
    const auto image = firstImage(*result);
    EXPECT_EQ(image.filter, "/DCTDecode");
    const auto frame = JpegCodec::frame(image.data);
    ASSERT_TRUE(frame.has_value());
    EXPECT_TRUE(frame->progressive);
    EXPECT_EQ(frame->components, 3);
    // Decodes in full, and by another decoder too.
    auto decoded = JpegCodec::decode(image.data, 3);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width(), frame->width);
    QImage byQt;
    // fromRawData does not copy, so image has to stay alive while Qt decodes.
    ASSERT_TRUE(byQt.loadFromData(QByteArray::fromRawData(image.data.data(), static_cast<qsizetype>(image.data.size())),
                                  "JPEG"));
    EXPECT_EQ(byQt.size(), decoded->size());
    // Smaller than the same pixels as a baseline file with the standard tables, as Qt writes them.
    QByteArray baseline;
    QBuffer buffer(&baseline);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Uses the mode's own quality number on the pixels decoded from the result, so that the two
    // sizes can be compared.
    writer.setQuality(mode.quality);
    ASSERT_TRUE(writer.write(*decoded));
    EXPECT_LT(image.data.size(), static_cast<std::size_t>(baseline.size()));
    // No JFIF or Adobe segment: the PDF dictionary says what they would.
    EXPECT_EQ(image.data.find("JFIF"), std::string::npos);
    EXPECT_EQ(image.data.find("Adobe"), std::string::npos);
}

TEST(PDFSqueezer, ParallelReencodingWritesTheSameFileAsOneThread) {
    std::vector<fixtures::FixturePage> pages;
    // Even pages are DCT and odd ones Flate, each with a scan of its own; with the grey page added
    // below there are six images.
    for (unsigned i = 0; i < 5; ++i)
        pages.push_back({fixtures::scanImage(150, 20 + i), i % 2 ? fixtures::Encoding::Flate : fixtures::Encoding::DCT,
                         95, "Page " + std::to_string(i)});
    pages.push_back({greyInColour(100), fixtures::Encoding::DCT, 95, "Grey"});
    const std::string input = fixtures::makePdf(pages);
    for (const auto& mode : {*getSqueezeMode("web"), *getSqueezeMode("archive")}) {
        SCOPED_TRACE(mode.id);
        // The callback appends without a lock, which holds only because it is called on the thread
        // that called squeeze.
        std::vector<std::int64_t> progress;
        PDFSqueezer::Report report;
        auto parallel = PDFSqueezer::squeeze(
            input, mode, nullptr, [&](std::int64_t done, std::int64_t) { progress.push_back(done); }, &report, 6);
        // The last argument is the thread count, 1 here against 6 above. This call also leaves out
        // callback and report, so neither may influence the bytes written.
        auto serial = PDFSqueezer::squeeze(input, mode, nullptr, {}, nullptr, 1);
        ASSERT_TRUE(parallel.has_value());
        ASSERT_TRUE(serial.has_value());
        EXPECT_LT(parallel->size(), input.size());
        EXPECT_TRUE(*parallel == *serial);
        EXPECT_EQ(report.imagesReplaced, 6);
        // Progress counts up by one per image, on this thread.
        ASSERT_EQ(progress.size(), 7u);
        // Six images give seven calls: one with 0 at the start, then 1 to 6 in order, whichever
        // image is finished first.
        for (std::size_t i = 0; i < progress.size(); ++i) EXPECT_EQ(progress[i], static_cast<std::int64_t>(i));
    }
}
