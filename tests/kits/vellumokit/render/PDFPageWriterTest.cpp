/*
 * Checks PDFPageWriter by a round trip: a fixture PDF is opened with qpdf, some or all of its
 * pages are written to new bytes, and PDFPageRenderer reads those back. Page text identifies which
 * pages arrived and in what order, and the page size shows whether attributes survived.
 */
#include <gtest/gtest.h>

#include "kits/vellumokit/render/PDFPageRenderer.h"
#include "kits/vellumokit/render/PDFPageWriter.h"
#include "kits/vellumokit/PdfFixtures.h"

using vellumokit::PDFPageRenderer;
using vellumokit::PDFPageWriter;

namespace {

// qpdf reads a memory file in place, so the bytes live as long as the document.
struct Opened {
    // Declared before pdf so that it is destroyed after it.
    QByteArray bytes;
    QPDF pdf;
};

std::unique_ptr<Opened> opened(const QByteArray& data) {
    auto result = std::make_unique<Opened>();
    // Bytes are stored first and the pointer is taken from the stored copy, so it stays valid
    // after the caller's temporary is gone.
    result->bytes = data;
    result->pdf.processMemoryFile("fixture", result->bytes.constData(), std::size_t(result->bytes.size()));
    return result;
}

}  // namespace

TEST(PDFPageWriter, WritesJustThePagesAsked) {
    auto source = opened(testsupport::pdfWithPages(
        {testsupport::pageWithText("First"), testsupport::pageWithText("Second"), testsupport::pageWithText("Third")}));
    // The list sets the output order too, so {2, 0} gives Third and then First.
    auto bytes = PDFPageWriter::writePages(source->pdf, {2, 0});
    ASSERT_TRUE(bytes.has_value());
    auto renderer = PDFPageRenderer::fromData(*bytes);
    ASSERT_TRUE(renderer);
    ASSERT_EQ(renderer->pageCount(), 2);
    EXPECT_EQ(renderer->text(0).trimmed(), "Third");
    EXPECT_EQ(renderer->text(1).trimmed(), "First");

    EXPECT_FALSE(PDFPageWriter::writePages(source->pdf, {3}).has_value());
    EXPECT_FALSE(PDFPageWriter::writePages(source->pdf, {-1}).has_value());
    // Written after the extraction and the two refusals, so three pages here also show that the
    // source document kept its own.
    auto whole = PDFPageWriter::writeDocument(source->pdf);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(PDFPageRenderer::fromData(*whole)->pageCount(), 3);
}

TEST(PDFPageWriter, PageKeepsWhatItInheritsFromThePageTree) {
    // Size and rotation given once on the page tree, as many producers write them.
    auto source = opened(testsupport::pdfWithPages({testsupport::pageWithMark(), testsupport::pageWithMark()}));
    QPDFObjectHandle tree = source->pdf.getRoot().getKey("/Pages");
    tree.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 300 500]"));
    tree.replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
    // A page's own entry overrides the inherited one, so it must go for the tree's 300 x 500 to
    // apply; turned by 90 degrees that reads as 500 x 300.
    for (QPDFObjectHandle page : source->pdf.getAllPages()) page.removeKey("/MediaBox");

    auto bytes = PDFPageWriter::writePages(source->pdf, {1});
    ASSERT_TRUE(bytes.has_value());
    auto renderer = PDFPageRenderer::fromData(*bytes);
    ASSERT_TRUE(renderer);
    EXPECT_EQ(renderer->pagePointSize(0), QSizeF(500, 300));
}
