/*
 * Runs text recognition on generated PDFs and images, then checks the page records, the PDF text
 * and the log. For a whole document, recogniseAll() triggers a pass, waits for its log lines and
 * drains the queue. Tests that must act while a task waits or runs add it by page id and control
 * the moment by suspending the queue or watching the log. The log capture is created before the
 * fixture, so it covers the controller's whole life. The text checks need the pdftotext program.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <cmath>

#include "OcrPages.h"
#include "WorkspaceFixture.h"
#include "app/main_controller/TaskOperation.h"
#include "kits/vellumokit/render/PDFPageRenderer.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "kits/vellumokit/document/ZedodAZADocument.h"
#include "support/LogCapture.h"

using testsupport::LogCapture;
using testsupport::spinUntil;
using testsupport::WorkspaceFixture;
using vellumo::ZvLogLevel_info;
using vellumo::ZvLogLevel_warning;

namespace {

// pdftotext of the bytes, one text per page, blanks and lines collapsed.
std::vector<QString> pdfPageTexts(const QByteArray& bytes) {
    // The folder is deleted when this object goes out of scope, so the process has to finish
    // reading before the function returns.
    QTemporaryDir dir;
    QFile file(dir.filePath("document.pdf"));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.close();
    QProcess process;
    // The "-" sends the text to standard output instead of a file.
    process.start("pdftotext", {dir.filePath("document.pdf"), "-"});
    process.waitForFinished(60000);
    std::vector<QString> pages;
    for (const QString& page : QString::fromUtf8(process.readAllStandardOutput()).split(QChar('\f'))) {
        pages.push_back(page.simplified());
    }
    // A form feed ends each page, so two pages "a\fb\f" split into three parts and the last is
    // dropped. Just one part is removed, so a blank final page still counts: "a\f\f" gives two
    // pages.
    if (!pages.empty() && pages.back().isEmpty()) pages.pop_back();
    return pages;
}

// Counts the lines that contain the part; a line holding it twice counts once.
int countOf(const std::vector<std::string>& lines, const std::string& part) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

// A manager with the pages of all the PDFs, in order.
void append(WorkspaceFixture& f, const QByteArray& pdf) {
    // An ASSERT returns from this helper alone, so after a failure here the calling test still
    // goes on.
    auto document = vellumokit::ZedodAZADocument::fromData(pdf);
    ASSERT_TRUE(document);
    ASSERT_FALSE(f.manager->insert(*document, -1).empty());
}

// Runs triggerOCR() and waits until its tasks and what they posted are done.
void recogniseAll(WorkspaceFixture& f, const LogCapture& log, int pages) {
    // The log keeps the lines of earlier passes, so the wait is relative: a second pass over three
    // pages goes from 3 to 6.
    const int before = countOf(log.messages(ZvLogLevel_info), "Schedule OCR for page ");
    f.controller->triggerOCR();
    // Pages are listed in the background. Draining straight after the trigger could find an empty
    // queue and return before a task was added.
    ASSERT_TRUE(spinUntil([&] { return countOf(log.messages(ZvLogLevel_info), "Schedule OCR for page ") == before + pages; }));
    f.drain();
}

// Removes the stored default squeeze mode for one test.
struct NoDefaultSqueezeMode {
    // The old value is read in the initialiser, before the body removes the key.
    NoDefaultSqueezeMode() : old(vellumo::UserDefaultsVellumo::shared().stringForKey(vellumokit::SqueezeMode)) {
        vellumo::UserDefaultsVellumo::shared().removeObject(vellumokit::SqueezeMode);
    }
    // Restoring in the destructor also covers a test that leaves early through an ASSERT. If
    // nothing was stored before, the key stays absent.
    ~NoDefaultSqueezeMode() {
        if (old) vellumo::UserDefaultsVellumo::shared().setString(vellumokit::SqueezeMode, *old);
    }
    std::optional<std::string> old;
};

}  // namespace

TEST(TextRecognition, ScansAndATurnedPageBecomeSearchableImagePages) {
    LogCapture log;
    WorkspaceFixture f(0, false);
    append(f, ocrpages::scanPdf({{"Vellumo reads scanned pages", "Number 4711 and invoice total"},
                                 {"Seven quick zebras jumped", "over the lazy dog"}}));
    append(f, ocrpages::turnedTextPdf({{}}));
    ASSERT_EQ(f.pageCount(), 3);
    // Taken now because recognition replaces the page these rectangles are compared with.
    const auto linksBefore = f.manager->document()->page(2)->links();
    ASSERT_EQ(linksBefore.size(), 1u);
    // The scan has no text of its own, so words found after the pass come from recognition.
    EXPECT_TRUE(pdfPageTexts(*f.manager->data())[0].isEmpty());

    recogniseAll(f, log, 3);
    EXPECT_TRUE(f.controller->pendingOCRMaterializeIDs().empty());
    EXPECT_FALSE(f.manager->hasPendingChanges()) << "the drain commits";

    const auto texts = pdfPageTexts(*f.manager->data());
    ASSERT_EQ(texts.size(), 3u);
    for (const char* word : {"Vellumo", "scanned", "4711", "invoice"}) EXPECT_TRUE(texts[0].contains(word)) << texts[0].toStdString();
    for (const char* word : {"zebras", "lazy"}) EXPECT_TRUE(texts[1].contains(word)) << texts[1].toStdString();
    EXPECT_TRUE(texts[2].contains("zebras")) << texts[2].toStdString();

    // Step by step as a recognised PDF page becomes an image page.
    const std::vector<QSizeF> sizes{{360, 216}, {360, 216}, {300, 400}};
    for (int i = 0; i < 3; ++i) {
        const auto meta = f.manager->meta(std::int64_t{i});
        ASSERT_TRUE(meta && meta->foundPage);
        // The record changes from a PDF page to an image. The turn is now part of the picture, so
        // the rotation is 0 and the size is that of the page as it was shown, 300 x 400 for the
        // third.
        EXPECT_FALSE(meta->page);
        EXPECT_TRUE(meta->image);
        EXPECT_FALSE(meta->pageFlag);
        ASSERT_TRUE(meta->size);
        EXPECT_NEAR(meta->size->width(), sizes[i].width(), 0.01) << i;
        EXPECT_NEAR(meta->size->height(), sizes[i].height(), 0.01) << i;
        EXPECT_EQ(f.manager->document()->page(i)->rotation(), 0);
    }
    // The link of the turned page is where it was shown.
    const auto linksAfter = f.manager->document()->page(2)->links();
    ASSERT_EQ(linksAfter.size(), 1u);
    EXPECT_NEAR(linksAfter[0].rect.left(), linksBefore[0].rect.left(), 0.01);
    EXPECT_NEAR(linksAfter[0].rect.top(), linksBefore[0].rect.top(), 0.01);
    EXPECT_NEAR(linksAfter[0].rect.width(), linksBefore[0].rect.width(), 0.01);
    EXPECT_NEAR(linksAfter[0].rect.height(), linksBefore[0].rect.height(), 0.01);
    EXPECT_EQ(linksAfter[0].url, "https://example.org/");

    // Again: every page is queued, nothing is rendered, the text is replaced.
    auto stale = *f.manager->meta(std::int64_t{0});
    // Plants wrong text and cuts the word list, so the second pass has to write a fresh result for
    // the check on "Vellumo" to hold.
    stale.foundPage->text = "stale";
    stale.foundPage->words.resize(1);
    ASSERT_TRUE(f.manager->updateMeta(stale, false));
    std::atomic<int> renders{0};
    // Set after the first pass, which does render PDF pages. The counter is atomic because
    // rendering may happen on a task's thread, and the observer is removed before the local
    // counter goes away.
    vellumokit::PDFPageRenderer::setRenderObserver([&](int) { ++renders; });
    recogniseAll(f, log, 3);
    vellumokit::PDFPageRenderer::setRenderObserver(nullptr);
    EXPECT_EQ(renders.load(), 0);
    EXPECT_NE(f.manager->meta(std::int64_t{0})->foundPage->text.find("Vellumo"), std::string::npos);
    EXPECT_EQ(pdfPageTexts(*f.manager->data()).size(), 3u);
    // The streamed operand is evaluated on failure alone, when there is a first warning to show.
    EXPECT_TRUE(log.messages(ZvLogLevel_warning).empty()) << log.messages(ZvLogLevel_warning).front();
}

// Sizes follow the rotation; annotations keep their place also on a media
// box away from (0, 0).
TEST(TextRecognition, SizesAndLinksFollowRotationAndMediaBox) {
    LogCapture log;
    NoDefaultSqueezeMode noMode;
    struct Case {
        ocrpages::TurnedPage page;
        QSizeF size;
    };
    // A turned page lists width, height, rotation and the media box origin. A turn by 90 or 270
    // swaps the sides, so 400 x 300 becomes 300 x 400, while 0 and 180 keep them; the origin has
    // no effect on the size.
    const std::vector<Case> cases{
        {{400, 300, 0, 0, 0}, {400, 300}},     {{400, 300, 90, 0, 0}, {300, 400}},
        {{400, 300, 180, 0, 0}, {400, 300}},   {{400, 300, 270, 0, 0}, {300, 400}},
        {{400, 300, 270, 50, -40}, {300, 400}}, {{400, 300, 0, 50, 70}, {400, 300}},
    };
    std::vector<ocrpages::TurnedPage> pages;
    for (const Case& c : cases) pages.push_back(c.page);
    // With a PDF passed in, the fixture reads it and ignores the page count of 0.
    WorkspaceFixture f(0, false, ocrpages::turnedTextPdf(pages));
    std::vector<std::vector<platform::PDFLink>> before;
    for (int i = 0; i < f.pageCount(); ++i) before.push_back(f.manager->document()->page(i)->links());
    recogniseAll(f, log, static_cast<int>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto meta = f.manager->meta(static_cast<std::int64_t>(i));
        ASSERT_TRUE(meta && meta->image && meta->size);
        EXPECT_NEAR(meta->size->width(), cases[i].size.width(), 0.01);
        EXPECT_NEAR(meta->size->height(), cases[i].size.height(), 0.01);
        EXPECT_FALSE(meta->squeezeMode) << "no default mode stored";
        const auto links = f.manager->document()->page(static_cast<int>(i))->links();
        ASSERT_EQ(links.size(), 1u);
        // manhattanLength() adds the x and y offsets, so 0.02 allows about 0.01 for each axis.
        // Checking two opposite corners covers both position and size.
        EXPECT_LT((links[0].rect.topLeft() - before[i][0].rect.topLeft()).manhattanLength(), 0.02);
        EXPECT_LT((links[0].rect.bottomRight() - before[i][0].rect.bottomRight()).manhattanLength(), 0.02);
    }
}

// A poster of 25 x 50 inches passes the renderer's cap at 300 dpi: it is
// recognised at the most the cap allows and keeps its size.
TEST(TextRecognition, APosterPageIsRecognisedWithinTheRenderersCap) {
    LogCapture log;
    // The resolution message comes from the kits, whose log is captured separately.
    LogCapture kitLog(LogCapture::Source::kits);
    WorkspaceFixture f(0, false, ocrpages::turnedTextPdf({{1800, 3600, 0, 0, 0, false}}, "Harbour market opens"));
    recogniseAll(f, log, 1);
    // The page is 1800 x 3600 points, which at 300 dpi would be 7500 x 15000 pixels; at 231 dpi it
    // is 5775 x 11550.
    EXPECT_TRUE(kitLog.contains("#ocr Page 1 is recognised at 231 dpi instead of 300 dpi"))
        << testing::PrintToString(kitLog.messages());
    const auto meta = f.manager->meta(std::int64_t{0});
    ASSERT_TRUE(meta && meta->foundPage && meta->image && meta->size);
    EXPECT_NEAR(meta->size->width(), 1800, 0.01);
    EXPECT_NEAR(meta->size->height(), 3600, 0.01);
    // Looser than the page size, since an image has whole pixels and one pixel at 231 dpi is about
    // 0.31 points.
    EXPECT_NEAR(meta->image->pointSize().width(), 1800, 0.5);
    const auto texts = pdfPageTexts(*f.manager->data());
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].contains("Harbour market opens")) << texts[0].toStdString();
}

TEST(TextRecognition, DefaultSqueezeModeIsSetOnConversionOnly) {
    LogCapture log;
    // Kept so that the end of the test can tell a stored value from an absent one and put back
    // either state.
    const auto old = vellumo::UserDefaultsVellumo::shared().stringForKey(vellumokit::SqueezeMode);
    vellumo::UserDefaultsVellumo::shared().setString(vellumokit::SqueezeMode, "ebook");
    WorkspaceFixture f(0, false, ocrpages::turnedTextPdf({{400, 300, 0}}));
    recogniseAll(f, log, 1);
    EXPECT_EQ(f.manager->meta(std::int64_t{0})->squeezeMode, "ebook");
    vellumo::UserDefaultsVellumo::shared().setString(vellumokit::SqueezeMode, "no such mode");
    auto meta = *f.manager->meta(std::int64_t{0});
    // The page is an image by now, so the second pass is no conversion. Keeping "screen" shows
    // that neither the default nor the earlier "ebook" is written over it.
    meta.squeezeMode = "screen";
    ASSERT_TRUE(f.manager->updateMeta(meta, false));
    recogniseAll(f, log, 1);
    EXPECT_EQ(f.manager->meta(std::int64_t{0})->squeezeMode, "screen") << "an image page keeps its mode";
    if (old) {
        vellumo::UserDefaultsVellumo::shared().setString(vellumokit::SqueezeMode, *old);
    } else {
        vellumo::UserDefaultsVellumo::shared().removeObject(vellumokit::SqueezeMode);
    }
}

TEST(TextRecognition, NoPagesQueuesNothing) {
    LogCapture log;
    WorkspaceFixture f(0, false);
    f.controller->doOCR(nullptr);
    // The listing runs in the background; give it time to queue anything.
    testsupport::spinFor(std::chrono::milliseconds(100));
    // recogniseAll() would not do here: with zero pages its wait is over at once, before a wrongly
    // queued task could appear.
    EXPECT_EQ(f.controller->tasks().operationCount(), 0u);
    const auto infos = log.messages(ZvLogLevel_info);
    EXPECT_EQ(countOf(infos, "Manual trigger OCR"), 1);
    EXPECT_EQ(countOf(infos, "Schedule trigger OCR"), 1);
    EXPECT_EQ(countOf(infos, "Schedule OCR for page"), 0);
}

TEST(TextRecognition, APageDeletedBeforeItsTaskIsSkipped) {
    LogCapture log;
    WorkspaceFixture f(2, false);
    const std::string gone = f.pageId(0);
    // Holds the task back, so the page is certain to be gone when the task looks it up by id.
    f.controller->tasks().setSuspended(true);
    f.controller->addOcrTask(gone);
    ASSERT_TRUE(f.manager->deletePage(0));
    f.controller->tasks().setSuspended(false);
    f.drain();
    const auto warnings = log.messages(ZvLogLevel_warning);
    ASSERT_EQ(warnings.size(), 1u);
    // The position in the message is the largest signed 64-bit integer, since the id no longer has
    // a place in the document.
    EXPECT_EQ(warnings[0], "Unable to get meta for " + gone + " at 9223372036854775807");
    // After the deletion, index 0 is the former second page.
    EXPECT_FALSE(f.manager->meta(std::int64_t{0})->foundPage);
    EXPECT_TRUE(f.manager->meta(std::int64_t{0})->page) << "the other page is untouched";
}

TEST(TextRecognition, ImagesUnderTwentyPointsAreSkipped) {
    LogCapture log;
    WorkspaceFixture f(0, false);
    struct Case {
        QSize pixels;
        double dpi;
        bool skipped;
    };
    // At 720 dpi, 10 pixels are 1 point.
    const std::vector<Case> cases{{{200, 200}, 720, false}, {{199, 5000}, 720, true}, {{5000, 199}, 720, true}};
    for (const Case& c : cases) {
        QImage image(c.pixels, QImage::Format_RGB32);
        image.fill(Qt::white);
        ASSERT_TRUE(f.manager->insert(vellumokit::ZedodAZAPageImage(image, c.dpi), -1, {}));
    }
    recogniseAll(f, log, 3);
    const auto warnings = log.messages(ZvLogLevel_warning);
    EXPECT_EQ(countOf(warnings, "Skip OCR, image is too small (19.9, 500.0)"), 1);
    EXPECT_EQ(countOf(warnings, "Skip OCR, image is too small (500.0, 19.9)"), 1);
    EXPECT_EQ(countOf(warnings, "Skip OCR"), 2);
    EXPECT_EQ(countOf(log.messages(ZvLogLevel_info), "OCR done, now insert page"), 1) << "the 20-point one is recognised";
}

// Another task changes the page while it is being recognised.
TEST(TextRecognition, ASqueezeMeanwhileIsKeptAndATurnDropsTheResult) {
    LogCapture log;
    NoDefaultSqueezeMode noMode;
    WorkspaceFixture f(0, false);
    append(f, ocrpages::scanPdf({{"Vellumo reads scanned pages"}, {"Seven quick zebras jumped"}}));
    const std::string squeezed = f.pageId(0);
    const std::string turned = f.pageId(1);
    f.controller->addOcrTask(squeezed);
    f.controller->addOcrTask(turned);
    // Both tasks have started at this point, so the changes below land on pages already being
    // recognised.
    ASSERT_TRUE(spinUntil([&] { return countOf(log.messages(ZvLogLevel_info), "Handle page ") == 2; }));
    ASSERT_TRUE(f.manager->modifyMeta(
        squeezed,
        [](vellumokit::ZedodAZAPageMeta& meta, const vellumokit::ZedodAZAPage&) {
            meta.squeezeMode = "screen";
            // Returning true keeps the change.
            return true;
        },
        false));
    // rotate() takes a position, so the id is looked up at the moment of the call.
    ASSERT_TRUE(f.manager->rotate(f.manager->pageIndex(turned), false));
    f.drain();
    ASSERT_EQ(countOf(log.messages(ZvLogLevel_info), "OCR done, now insert page"), 2) << "both changes came in time";

    const auto first = f.manager->meta(squeezed);
    ASSERT_TRUE(first->foundPage);
    // The result is merged into the current record, so the mode set meanwhile survives beside the
    // new text and image.
    EXPECT_EQ(first->squeezeMode, "screen");
    EXPECT_TRUE(first->image);
    const auto second = f.manager->meta(turned);
    // Words found on the unturned picture would sit in the wrong places on the turned page, so the
    // whole result is dropped.
    EXPECT_FALSE(second->foundPage);
    EXPECT_TRUE(second->page) << "still the PDF page";
    EXPECT_EQ(countOf(log.messages(ZvLogLevel_warning), "was turned while its text was recognised"), 1);
    EXPECT_EQ(f.controller->pendingOCRMaterializeIDs().size(), 0u);
}

TEST(TextRecognition, CancellingAllWhileRecognisingWritesNothing) {
    LogCapture log;
    WorkspaceFixture f(0, false);
    append(f, ocrpages::scanPdf({{"Vellumo reads scanned pages", "Number 4711 and invoice total"}}));
    const auto before = *f.manager->meta(std::int64_t{0});
    f.controller->addOcrTask(before.id);
    // Waits until the task is running; cancelled earlier, it might be removed from the queue
    // without testing the stop in mid-work.
    ASSERT_TRUE(spinUntil([&] { return countOf(log.messages(ZvLogLevel_info), "Handle page ") == 1; }));
    f.controller->doCancelAllTasks(nullptr);
    f.drain();
    const auto after = f.manager->meta(std::int64_t{0});
    EXPECT_FALSE(after->foundPage);
    EXPECT_TRUE(after->page);
    EXPECT_EQ(countOf(log.messages(ZvLogLevel_info), "OCR done, now insert page"), 0);
    // A cancelled page must not stay listed, or a later step could still try to write it.
    EXPECT_TRUE(f.controller->pendingOCRMaterializeIDs().empty());
}
