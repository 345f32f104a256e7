/*
 * Checks what a commit does to page images when each page names its own squeeze mode, and what a
 * PDF/A export keeps. The tests insert scans through the manager, commit, and then measure the
 * written bytes from outside: the resolution of the listed images, the stored image stream and the
 * page text. Metadata is compared by reading the exported bytes into a second manager.
 */
#include <gtest/gtest.h>

#include "kits/vellumokit/pdfa/PDFAConverter.h"
#include "kits/vellumokit/ScanFixture.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "kits/vellumokit/document/ZedodAZADocumentManager.h"
#include "support/PdfFixtures.h"

using namespace vellumokit;

namespace {

// The image lister takes a path, so the bytes go through a file in dir. The name is the same on
// each call, and the page count at the end of the first test reads that file again.
std::vector<fixtures::ImageInfo> imagesOf(const QByteArray& data, QTemporaryDir& dir) {
    const QString path = dir.filePath("document.pdf");
    fixtures::writeFile(path, data.toStdString());
    return fixtures::listImages(path);
}

// The stored bytes of the first image the page draws.
std::string imageStream(const QByteArray& data, int pageIndex) {
    QPDF pdf;
    // QPDF reads from this buffer without copying it, so data has to outlive pdf.
    pdf.processMemoryFile("document", data.constData(), static_cast<std::size_t>(data.size()));
    auto page = QPDFPageDocumentHelper(pdf).getAllPages().at(static_cast<std::size_t>(pageIndex));
    for (auto& [name, image] : page.getImages()) {
        // Raw means still encoded as in the file, so comparing two results compares compressed
        // bytes and not just pixels.
        auto raw = image.getRawStreamData();
        return std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
    }
    return {};
}

}  // namespace

TEST(ZedodAZADocumentManagerSqueeze, EachPageIsSqueezedInItsOwnModeOnCommitAndOnlyOnce) {
    ZedodAZADocumentManager manager;
    ASSERT_TRUE(manager.read(testsupport::makeNumberedPdf(1)));
    const QImage scan = fixtures::scanImage(300);
    ZedodAZAPageMeta web;
    web.squeezeMode = "web";
    ZedodAZAPageMeta original;
    original.squeezeMode = "original";
    // Both scans are appended behind the numbered page, so they sit at indexes 1 and 2, and
    // images[0] and images[1] below belong to them in that order.
    ASSERT_TRUE(manager.insert(ZedodAZAPageImage(scan, 300), -1, web).has_value());
    ASSERT_TRUE(manager.insert(ZedodAZAPageImage(fixtures::scanImage(300, 3), 300), -1, original).has_value());
    ASSERT_TRUE(manager.commit());
    const auto before = manager.byteCount();

    QTemporaryDir dir;
    auto data = manager.data();
    ASSERT_TRUE(data.has_value());
    auto images = imagesOf(*data, dir);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_NEAR(images[0].xppi, 72, 2);
    EXPECT_NEAR(images[1].xppi, 300, 2);

    // The page is switched to another mode later: squeezed again, once.
    auto meta = *manager.meta(2);
    meta.squeezeMode = "ebook";
    ASSERT_TRUE(manager.updateMeta(meta, false));
    ASSERT_TRUE(manager.commit());
    EXPECT_LT(manager.byteCount(), before);
    data = manager.data();
    ASSERT_TRUE(data.has_value());
    images = imagesOf(*data, dir);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_NEAR(images[1].xppi, 150, 2);
    const std::string squeezedOnce = imageStream(*data, 2);
    ASSERT_FALSE(squeezedOnce.empty());
    meta = *manager.meta(2);
    // Force makes the unchanged meta count as a change, so the commit has work to do. Squeezing
    // the 150 ppi image a second time would show up as different stream bytes.
    ASSERT_TRUE(manager.updateMeta(meta, true));
    ASSERT_TRUE(manager.commit());
    data = manager.data();
    ASSERT_TRUE(data.has_value());
    EXPECT_TRUE(imageStream(*data, 2) == squeezedOnce);
    EXPECT_EQ(fixtures::pageCount(dir.filePath("document.pdf")), 3);
}

TEST(ZedodAZADocumentManagerSqueeze, SaveAsPDFAGivesAConformingFileThatKeepsThePageMetadata) {
    ZedodAZADocumentManager manager;
    ASSERT_TRUE(manager.read(testsupport::makeNumberedPdf(2)));
    ZedodAZAPageMeta meta;
    meta.squeezeMode = "print";
    ASSERT_TRUE(manager.insert(ZedodAZAPageImage(fixtures::scanImage(40), 40), -1, meta).has_value());
    ASSERT_TRUE(manager.commit());
    QVariantMap options;
    options.insert(SaveAsPDFA, true);
    auto data = manager.data(options);
    ASSERT_TRUE(data.has_value());
    const std::string bytes = data->toStdString();
    EXPECT_EQ(PDFAConverter::checkConformance(bytes), "");

    QTemporaryDir dir;
    const QString path = dir.filePath("pdfa.pdf");
    fixtures::writeFile(path, bytes);
    EXPECT_TRUE(fixtures::qpdfCheck(path));
    const std::string text = fixtures::pdfText(path);
    EXPECT_NE(text.find("Page 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Page 2"), std::string::npos) << text;

    // Read back, the pages are the same pages with the same metadata.
    ZedodAZADocumentManager reopened;
    ASSERT_TRUE(reopened.read(*data));
    const auto before = manager.pageMetas();
    const auto after = reopened.pageMetas();
    ASSERT_EQ(after.size(), before.size());
    // The two numbered pages are compared as well as the scan, so ids have to survive for both
    // kinds of page.
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].id, before[i].id);
        EXPECT_EQ(after[i].squeezeMode, before[i].squeezeMode);
    }
}
