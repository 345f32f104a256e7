/*
 * Opens good, damaged, locked and empty input through the document manager and the document type,
 * and checks what is accepted, what is logged and what the pages hold. Small helpers derive the
 * variants from numbered test PDFs. Later tests rotate or replace pages: such changes stay pending
 * until commit, which writes them into new document bytes. Results are judged by pdftotext,
 * pdfinfo and qpdf --check as well as by the manager itself, so these tools must be installed.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <mutex>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "kits/vellumokit/PdfOracles.h"
#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/ContextInfo.h"
#include "kits/vellumokit/document/ZedodAZADocumentManager.h"
#include "support/LogCapture.h"
#include "support/PdfFixtures.h"

using namespace vellumokit;

namespace {

// With an empty user password the file opens without asking, although it is encrypted; with a
// non-empty one it cannot be read without the password. The table below uses both.
QByteArray encrypted(const QByteArray& plain, const char* user, const char* owner) {
    QPDF pdf;
    pdf.processMemoryFile("plain", plain.constData(), static_cast<size_t>(plain.size()));
    return testsupport::writtenPdf(pdf, [&](QPDFWriter& writer) {
        writer.setR6EncryptionParameters(user, owner, true, true, true, true, true, true, qpdf_r3p_full, true);
    });
}

// An empty qpdf document has a catalog and a page tree with no entries: well-formed, but with
// nothing to show.
QByteArray withoutPages() {
    QPDF pdf;
    pdf.emptyPDF();
    return testsupport::writtenPdf(pdf);
}

// Cuts the file at its last startxref and points to offset 17, where no cross-reference table
// begins. The objects themselves stay intact, so qpdf can find them again by scanning the file.
QByteArray withBrokenXref() {
    QByteArray bytes = testsupport::makeNumberedPdf(3);
    const qsizetype at = bytes.lastIndexOf("startxref");
    bytes.truncate(at);
    bytes.append("startxref\n17\n%%EOF\n");
    return bytes;
}

}  // namespace

TEST(ZedodAZADocumentInput, BadInputIsRefusedWithOneLogLine) {
    // A null `reason` means the input must pass without any log line; otherwise exactly one line
    // is expected.
    struct Case {
        const char* name;
        QByteArray bytes;
        bool opens;
        const char* reason;  // part of the one warning line
    };
    const QByteArray good = testsupport::makeNumberedPdf(3);
    const std::vector<Case> cases = {
        {"repaired by qpdf", withBrokenXref(), true, "repaired"},
        {"truncated", good.left(good.size() / 3), false, "trailer"},
        {"no page", withoutPages(), false, "no page"},
        {"not a PDF", QByteArray("GIF89a this is no PDF at all"), false, "Cannot"},
        {"empty", QByteArray(), false, "no data"},
        {"needs a password", encrypted(good, "user", "owner"), false, "password"},
        {"owner password only", encrypted(good, "", "owner"), true, nullptr},
    };
    testsupport::LogCapture log(testsupport::LogCapture::Source::kits);
    auto* capture = &log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the log, so that the lines taken after the read belong to this case alone.
        capture->take();
        ZedodAZADocumentManager manager;
        EXPECT_EQ(manager.read(c.bytes), c.opens);
        auto lines = capture->take();
        if (c.reason != nullptr) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].level, 3) << "a warning";
            EXPECT_NE(lines[0].message.find(c.reason), std::string::npos) << lines[0].message;
        } else {
            EXPECT_TRUE(lines.empty());
        }
        if (c.opens) {
            // All inputs that open are made from three-page files, so one number fits them all,
            // the repaired one included.
            EXPECT_EQ(manager.document()->pageCount(), 3);
            auto data = manager.data();
            ASSERT_TRUE(data);
            // What the manager gives out must pass without errors or warnings even where the input
            // was damaged.
            EXPECT_EQ(pdforacles::qpdfCheck(*data).exitCode, 0);
        } else {
            // A refused read leaves a fresh manager as it was: no pages and nothing to save.
            EXPECT_EQ(manager.document()->pageCount(), 0);
            EXPECT_FALSE(manager.hasPendingChanges());
        }
        // The document type refuses the same inputs, with one line too.
        auto document = ZedodAZADocument::fromData(c.bytes);
        EXPECT_EQ(document != nullptr, c.opens);
        EXPECT_EQ(capture->take().size(), c.reason != nullptr ? 1u : 0u);
    }
}

TEST(ZedodAZADocumentInput, FailedReadKeepsThePagesItHad) {
    ZedodAZADocumentManager manager;
    ASSERT_TRUE(manager.read(testsupport::makeNumberedPdf(2)));
    const auto before = manager.pageMetas();
    EXPECT_FALSE(manager.read(QByteArray("%PDF-1.4 garbage")));
    ASSERT_EQ(manager.pageMetas().size(), 2u);
    // Comparing the id shows that these are the same pages, not merely the same number of them.
    EXPECT_EQ(manager.pageMetas()[0].id, before[0].id);
}

TEST(ZedodAZADocumentInput, DocumentFromFileOrBytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("three.pdf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(testsupport::makeNumberedPdf(3));
    file.close();

    auto fromFile = ZedodAZADocument::fromFile(path.toStdString());
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->pageCount(), 3);
    EXPECT_TRUE(fromFile->data());
    // Indexes start at 0, so 3 is one past the last page of three and gives no page.
    EXPECT_FALSE(fromFile->page(3));
    EXPECT_EQ(fromFile->page(1)->mediaBox(), QRectF(0, 0, 595, 842));
    EXPECT_FALSE(ZedodAZADocument::fromFile(dir.filePath("missing.pdf").toStdString()));

    ZedodAZADocumentManager manager;
    EXPECT_TRUE(manager.read(path.toStdString()));
    EXPECT_FALSE(manager.read(dir.filePath("missing.pdf").toStdString()));
    // The failed read of the missing file must not have touched the three pages read just before
    // it.
    EXPECT_EQ(manager.document()->pageCount(), 3);
    // Just read: the document's bytes are the file's, and nothing is pending.
    EXPECT_FALSE(manager.hasPendingChanges());
    // Equal to the file's length on disk, as nothing has been rewritten yet.
    EXPECT_EQ(manager.referenceByteCount(), file.size());
    ASSERT_TRUE(manager.document()->data());
}

TEST(ZedodAZADocumentInput, PageFlagTellsWhichPagesNeedRecognition) {
    // `sidecar` marks the source document before its pages are inserted. Such pages must not get
    // the flag even when they have text, as the third case shows.
    struct Case {
        const char* name;
        bool withText;
        bool sidecar;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"pages with text", true, false, true},
        {"pages without text", false, false, false},
        {"sidecar pages with text", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::NumberedPdfOptions options;
        options.withText = c.withText;
        auto source = ZedodAZADocument::fromData(testsupport::makeNumberedPdf(2, 1, options));
        ASSERT_TRUE(source);
        // Has to come before insert, which is where the manager takes over the pages and their
        // attributes.
        if (c.sidecar) source->setImportAttributes({{"sidecar", true}});
        ZedodAZADocumentManager manager;
        auto ids = manager.insert(*source, -1);
        ASSERT_EQ(ids.size(), 2u);
        for (const auto& id : ids) EXPECT_EQ(manager.meta(id)->pageFlag, c.expected);
        EXPECT_TRUE(manager.meta(ids[0])->page) << "a PDF page";
    }
}

TEST(ZedodAZADocumentInput, SinglePageDataRendersJustThatPage) {
    ZedodAZADocumentManager manager;
    ASSERT_TRUE(manager.read(testsupport::makeNumberedPdf(3)));
    // Leaves the change uncommitted on purpose: the checks up to commit() describe the pending
    // state.
    ASSERT_TRUE(manager.rotate(1, false));
    auto page = manager.document()->page(1);
    const auto& source = page->renderSource();
    ASSERT_TRUE(source.pdf);
    EXPECT_EQ(source.pageIndex, 1);
    // Until the commit the turn is kept next to the unchanged source PDF. Afterwards it is part of
    // the written page, so the extra rotation is expected to be 0 again.
    EXPECT_EQ(source.extraRotation, 90);
    EXPECT_FALSE(manager.document()->data()) << "no whole-document bytes while changes are pending";
    auto single = page->pdfData();
    ASSERT_TRUE(single);
    EXPECT_EQ(pdforacles::pageTexts(*single), (std::vector<std::string>{"Page 2"}));
    // The single page is written with the pending turn already applied, so its reader needs no
    // extra rotation.
    EXPECT_TRUE(pdforacles::pdfinfo(*single).contains(QRegularExpression("Page rot:\\s+90")));
    EXPECT_EQ(pdforacles::qpdfCheck(*single).exitCode, 0);
    ASSERT_TRUE(manager.commit());
    EXPECT_EQ(manager.document()->page(1)->renderSource().extraRotation, 0);
    // `page` was fetched before the commit, so this compares the old object with the one the
    // manager holds now.
    EXPECT_EQ(manager.document()->page(1)->identity(), page->identity()) << "a commit keeps the page's identity";
    EXPECT_EQ(manager.document()->page(1)->renderSource().pdf, manager.document()->data());
}

TEST(ZedodAZADocumentInput, SinglePageDataIsWrittenAnewEvenForAOnePageFile) {
    // The bytes as read end in a comment that only a rewrite drops.
    const QByteArray asRead = testsupport::makeNumberedPdf(1) + "\n% as read from the file\n";
    ZedodAZADocumentManager manager;
    ASSERT_TRUE(manager.read(asRead));
    auto page = manager.document()->page(0);
    ASSERT_TRUE(page->renderSource().pdf);
    auto single = page->pdfData();
    ASSERT_TRUE(single);
    // For a file with one page the source bytes would show the same text, so the marker comment is
    // what tells a rewritten file from a passed-on one.
    EXPECT_FALSE(single->contains("% as read from the file"));
    EXPECT_EQ(pdforacles::pageTexts(*single), (std::vector<std::string>{"Page 1"}));
}

TEST(ZedodAZADocumentInput, AnnotationsStayWhenAPageBecomesAnImagePage) {
    const QByteArray plain = testsupport::makeNumberedPdf(1);
    QPDF pdf;
    pdf.processMemoryFile("plain", plain.constData(), static_cast<size_t>(plain.size()));
    QPDFObjectHandle page = pdf.getAllPages().at(0);
    // The handle refers to the page object inside `pdf`, so the link is part of what writtenPdf
    // writes.
    page.replaceKey("/Annots", QPDFObjectHandle::parse(
        "[ << /Type /Annot /Subtype /Link /Rect [ 10 10 100 50 ] /Border [ 0 0 0 ] "
        "/A << /S /URI /URI (https://example.org/) >> >> ]"));
    ZedodAZADocumentManager manager;
    ASSERT_TRUE(manager.read(testsupport::writtenPdf(pdf)));
    // A copy: the edits below reach the manager only through updateMeta.
    auto meta = *manager.meta(std::int64_t{0});
    ASSERT_TRUE(meta.page);
    ASSERT_EQ(meta.page->annotations().size(), 1u);
    const ZedodAZAAnnotation link = meta.page->annotations()[0];
    EXPECT_EQ(link.subtype, "Link");
    EXPECT_EQ(link.uri, "https://example.org/");
    // A PDF rectangle gives two corners and QRectF a corner and a size: from 10, 10 to 100, 50 is
    // 90 wide and 40 high.
    EXPECT_EQ(link.rect, QRectF(10, 10, 90, 40));

    meta.image = ZedodAZAPageImage(testsupport::makeTestImage(100, 140, 12, false));
    // Once the PDF page is gone its annotations can no longer be read from it, so the manager has
    // to carry them over into the meta.
    meta.page.reset();
    ASSERT_TRUE(manager.updateMeta(meta, true));
    auto after = *manager.meta(meta.id);
    ASSERT_TRUE(after.annotations);
    EXPECT_EQ(*after.annotations, std::vector<ZedodAZAAnnotation>{link});
    ASSERT_TRUE(manager.commit());
    // A second manager reads the committed bytes, which shows that image and link are in the file
    // and not just in the first manager's memory.
    ZedodAZADocumentManager reopened;
    ASSERT_TRUE(reopened.read(*manager.document()->data()));
    ASSERT_TRUE(reopened.meta(std::int64_t{0})->image);
    EXPECT_EQ(reopened.document()->page(0)->annotations(), std::vector<ZedodAZAAnnotation>{link});
    EXPECT_EQ(pdforacles::qpdfCheck(*manager.document()->data()).exitCode, 0);
}

TEST(ZedodAZADocumentInput, ContextNamesTheGroupContainers) {
    // The context outlives this test, so it is reset further down; otherwise later tests in the
    // process would see these names.
    setContext(ContextInfo{"T4RV9KQ2LX.vellumo", "T4RV9KQ2LX.marrowin"});
    EXPECT_EQ(context().companyGroup, "T4RV9KQ2LX.marrowin");
    EXPECT_EQ(applicationGroupContainer().filename(), "T4RV9KQ2LX.vellumo");
    // Both containers are siblings below one "groups" directory and differ only in their last
    // part.
    EXPECT_EQ(companyGroupContainer().parent_path(), applicationGroupContainer().parent_path());
    EXPECT_EQ(companyGroupContainer().parent_path().filename(), "groups");
    setContext({});
    // Without a group name the path is empty, not the bare "groups" directory.
    EXPECT_TRUE(companyGroupContainer().empty());
}
