/*
 * Runs PDFSqueezer over PDFs made by the fixtures and checks what comes back. Where the content
 * matters, writeBoth puts input and output into a temporary folder, and the fixture helpers read
 * page count, text and image resolution from the files. The tests go from one mode for a whole
 * document, through input that must return byte for byte, to a mode for each page and input that
 * must be refused. Success is an optional that holds the new bytes, failure an empty one with the
 * reason in the error string.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDFWriter.hh>

#include "kits/vellumokit/PDFSqueezer.h"
#include "kits/vellumokit/ScanFixture.h"

using namespace vellumokit;

namespace {

// The folder is deleted together with this struct, so both paths are good only while it lives.
struct Squeezed {
    QTemporaryDir dir;
    QString input;
    QString output;
};

// Returns void because a failed ASSERT_TRUE does a plain return; that ends this helper, not the
// test that called it.
void writeBoth(Squeezed& files, const std::string& input, const std::string& output) {
    files.input = files.dir.filePath("in.pdf");
    files.output = files.dir.filePath("out.pdf");
    ASSERT_TRUE(fixtures::writeFile(files.input, input));
    ASSERT_TRUE(fixtures::writeFile(files.output, output));
}

// Lets two text extractions compare equal when they differ just in spacing or line breaks. The
// parameter is unsigned char because std::isspace is undefined for the negative values that
// non-ASCII bytes have where char is signed.
std::string withoutSpace(std::string text) {
    std::erase_if(text, [](unsigned char c) { return std::isspace(c); });
    return text;
}

}  // namespace

TEST(PDFSqueezer, EachBuiltInModeResamplesAScanToItsDpiAndShrinksTheFile) {
    const std::string dct = fixtures::scanPdf(300, fixtures::Encoding::DCT, 2);
    const std::string flate = fixtures::scanPdf(300, fixtures::Encoding::Flate, 1);
    struct Case {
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
            // The callback keeps the first number alone, the amount done. Its last value must
            // equal the page count, so the two-page file has to end on 2.
            auto result = PDFSqueezer::squeeze(
                *c.input, mode, &error, [&](std::int64_t done, std::int64_t) { progress.push_back(done); }, &report);
            ASSERT_TRUE(result.has_value()) << error;
            EXPECT_LT(result->size(), c.input->size());
            // Each page of these scans has one image, so c.pages is also the number of images
            // expected, here and in the listing below.
            EXPECT_EQ(report.imagesFound, c.pages);
            EXPECT_EQ(report.imagesReplaced, c.pages);
            ASSERT_FALSE(progress.empty());
            EXPECT_EQ(progress.back(), c.pages);

            Squeezed files;
            writeBoth(files, *c.input, *result);
            EXPECT_TRUE(fixtures::qpdfCheck(files.output));
            EXPECT_EQ(fixtures::pageCount(files.output), c.pages);
            EXPECT_EQ(withoutSpace(fixtures::pdfText(files.output)), withoutSpace(fixtures::pdfText(files.input)));
            const auto images = fixtures::listImages(files.output);
            ASSERT_EQ(static_cast<int>(images.size()), c.pages);
            for (const auto& image : images) {
                EXPECT_EQ(image.encoding, "jpeg");
                // The margin grows with the mode: for 150 dpi it is 3, so 147 to 153 pass.
                EXPECT_NEAR(image.xppi, mode.dpi, mode.dpi * 0.02);
                EXPECT_NEAR(image.yppi, mode.dpi, mode.dpi * 0.02);
            }
        }
    }
}

TEST(PDFSqueezer, AFileThatCannotShrinkKeepsItsBytes) {
    const auto mode = *getSqueezeMode("archive");
    // A small image drawn at 72 dpi and already compressed harder than the mode would.
    const std::string rough = fixtures::makePdf({{fixtures::scanImage(72), fixtures::Encoding::DCT, 20, "Rough"}});
    const std::string textOnly = fixtures::makePdf({{QImage(), fixtures::Encoding::DCT, 95, "Only text here"}});
    // The output of a first web pass becomes an input below, where a second pass in the same mode
    // must leave it alone.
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
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both PDFs on a failure.
        EXPECT_TRUE(*result == c.input);
    }
}

TEST(PDFSqueezer, EachPageFollowsItsOwnModeAndASharedImageIsResampledOnceForTheGentlest) {
    const QImage scan = fixtures::scanImage(150);
    const std::string separate = fixtures::makePdf({{scan, fixtures::Encoding::DCT, 95, "One"},
                                                    {fixtures::scanImage(150, 9), fixtures::Encoding::DCT, 95, "Two"},
                                                    {fixtures::scanImage(150, 11), fixtures::Encoding::DCT, 95, "Three"}});
    // The final true makes both pages draw one image object. That is why the report counts one
    // image further down while listImages still gives two entries, one for each page.
    const std::string shared = fixtures::makePdf(
        {{scan, fixtures::Encoding::DCT, 95, "One"}, {scan, fixtures::Encoding::DCT, 95, "Two"}}, true);

    // Modes go by page order. Both "original" and an unknown identifier leave their page's image
    // as it was, so the pages end at 72, 150 and 150 dpi.
    auto perPage = PDFSqueezer::squeezePages(
        separate, PDFSqueezer::modesForIdentifiers({"web", "original", "no such mode"}));
    ASSERT_TRUE(perPage.has_value());
    Squeezed a;
    writeBoth(a, separate, *perPage);
    auto images = fixtures::listImages(a.output);
    ASSERT_EQ(images.size(), 3u);
    EXPECT_NEAR(images[0].xppi, 72, 2);
    EXPECT_NEAR(images[1].xppi, 150, 2);
    EXPECT_NEAR(images[2].xppi, 150, 2);
    EXPECT_EQ(fixtures::listImages(a.input)[1].encoding, "jpeg");

    PDFSqueezer::Report report;
    // The first page asks for 72 dpi and the second for 100. One image must serve both, so the
    // higher resolution wins and both pages show 100.
    auto squeezedShared = PDFSqueezer::squeezePages(shared, {*getSqueezeMode("web"), ZedodAZASqueezeMode{"x", "x", 100, 50}},
                                                    nullptr, {}, &report);
    ASSERT_TRUE(squeezedShared.has_value());
    EXPECT_EQ(report.imagesFound, 1);
    EXPECT_EQ(report.imagesReplaced, 1);
    Squeezed b;
    writeBoth(b, shared, *squeezedShared);
    images = fixtures::listImages(b.output);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_NEAR(images[0].xppi, 100, 2);
    EXPECT_NEAR(images[1].xppi, 100, 2);

    // A page that keeps its images keeps a shared one for every page.
    auto kept = PDFSqueezer::squeezePages(shared, {*getSqueezeMode("web"), std::nullopt});
    ASSERT_TRUE(kept.has_value());
    // The nullopt on the second page outweighs the first page's web mode, so nothing is resampled.
    EXPECT_TRUE(*kept == shared);
}

TEST(PDFSqueezer, BadInputIsAnErrorWithAReason) {
    const std::string good = fixtures::makePdf({{QImage(), fixtures::Encoding::DCT, 95, "Locked"}});
    std::string locked;
    {
        QPDF pdf;
        // qpdf reads from this memory without copying it, so good has to outlive pdf.
        pdf.processMemoryFile("good", good.data(), good.size());
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        // Must precede write(). With a user password set, the file cannot be opened without one,
        // and squeeze is given none.
        writer.setR6EncryptionParameters("user", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
        writer.write();
        auto buffer = writer.getBufferSharedPointer();
        locked.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    }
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
        // The reason need only occur somewhere in the message, so the words around it are free to
        // change.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}
