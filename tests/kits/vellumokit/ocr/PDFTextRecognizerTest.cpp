/*
 * Runs the recognition from scanned page to searchable PDF, first through
 * PDFTextRecognizer::recognize on bytes in memory, then through OCROperation on files. The scans
 * are drawn from known lines of text, and pdftotext reads the result back so that missingWords can
 * compare it with those lines. factsOf takes the page box and image data before and after, to show
 * that recognition adds text and leaves the scan as it was. Progress, cancellation, bad input and
 * the settings shared with the operation are checked as well.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <mutex>

#include "kits/vellumokit/OcrTestImages.h"
#include "kits/vellumokit/OcrTestPdf.h"
#include "support/LogCapture.h"
#include "kits/vellumokit/operations/OCROperation.h"
#include "kits/vellumokit/ocr/OCRSettings.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "platform/core/UserDefaults.h"
#include "kits/vellumokit/ocr/PDFTextLayer.h"
#include "platform/core/OperationQueue.h"
#include "kits/vellumokit/ocr/PDFTextRecognizer.h"

using namespace vellumokit;

namespace {

// The two sets have no word in common, so a word found on the wrong page gives a mix-up away.
const QStringList kFirst = {"Invoice number 4711", "Delivery to Hamburg"};
const QStringList kSecond = {"Second page speaks", "Quiet zebras sleep"};

// What recognition must not change on a page. The image is kept both decoded and as stored, since
// compressing it again without loss would keep the pixels but change the stream.
struct PageFacts {
    std::string mediaBox;
    std::string imageData;  // decoded pixels of the page's image
    std::string imageRaw;   // the image stream as stored
};

// qpdf reads from the caller's buffer without copying it, so bytes has to outlive pdf, as it does
// here. A page without an /Im0 stream keeps both image fields empty, which is why the caller
// checks that the data is not empty before comparing.
std::vector<PageFacts> factsOf(const QByteArray& bytes) {
    QPDF pdf;
    pdf.processMemoryFile("facts", bytes.constData(), static_cast<size_t>(bytes.size()));
    std::vector<PageFacts> facts;
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        PageFacts fact;
        fact.mediaBox = page.getObjectHandle().getKey("/MediaBox").unparse();
        QPDFObjectHandle image = page.getObjectHandle().getKey("/Resources").getKey("/XObject").getKey("/Im0");
        if (image.isStream()) {
            // qpdf_dl_all undoes lossy filters such as JPEG too, so this gives pixels whatever the
            // image's compression.
            auto data = image.getStreamData(qpdf_dl_all);
            fact.imageData.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
            auto raw = image.getRawStreamData();
            fact.imageRaw.assign(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
        }
        facts.push_back(std::move(fact));
    }
    return facts;
}

// Returns the expected words that the text lacks, so an empty list means success. Words are
// compared whole and with case after splitting at white space: "4711," would not count as "4711".
// Order and extra words are ignored, so a test that cares about them has to check the text itself.
QStringList missingWords(const QStringList& lines, const QString& text) {
    QStringList absent;
    const QStringList words = text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    for (const QString& word : ocrtest::wordsOf(lines)) {
        if (!words.contains(word)) absent << word;
    }
    return absent;
}

// Passes the length along because a PDF may contain zero bytes, at which a plain C string would
// end.
QByteArray toBytes(const std::string& text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

TEST(PDFTextRecognizer, ScanBecomesSearchableWithPagesAndImagesUnchanged) {
    const QByteArray scan = toBytes(ocrtest::scanPdf({ocrtest::textImage(kFirst), ocrtest::textImage(kSecond)}));
    std::vector<double> progress;
    std::mutex mutex;
    PDFTextRecognizer::Report report;
    std::string error;
    PDFTextRecognizer::Options options;
    auto result = PDFTextRecognizer::recognize(
        scan, options,
        [&](double value) {
            // The lock lets the callback be called from more than one thread.
            std::lock_guard lock(mutex);
            progress.push_back(value);
        },
        {}, &report, &error);
    ASSERT_TRUE(result.has_value()) << error;
    EXPECT_EQ(report.pages, 2);
    EXPECT_EQ(report.recognised, 2);
    EXPECT_EQ(report.failed, 0);

    QTemporaryDir dir;
    const QString path = ocrtest::saveBytes(QDir(dir.path()), "searchable.pdf", result->toStdString());
    EXPECT_TRUE(ocrtest::qpdfCheck(path));
    const QString first = ocrtest::pdftotext(path, 1), second = ocrtest::pdftotext(path, 2);
    EXPECT_TRUE(missingWords(kFirst, first).isEmpty()) << first.toStdString();
    EXPECT_TRUE(missingWords(kSecond, second).isEmpty()) << second.toStdString();
    EXPECT_FALSE(first.contains("zebras"));

    const auto before = factsOf(scan), after = factsOf(*result);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].mediaBox, before[i].mediaBox) << i;
        EXPECT_FALSE(before[i].imageData.empty());
        EXPECT_EQ(after[i].imageData, before[i].imageData) << i;
        EXPECT_EQ(after[i].imageRaw, before[i].imageRaw) << i;
    }

    ASSERT_FALSE(progress.empty());
    // Equal neighbours pass, so progress may repeat a value but not fall back.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);

    // Recognising the result again leaves it alone: its pages have text now.
    PDFTextRecognizer::Report again;
    auto second_run = PDFTextRecognizer::recognize(*result, options, {}, {}, &again);
    ASSERT_TRUE(second_run.has_value());
    EXPECT_EQ(again.withText, 2);
    // The layers of the first run count as text, so both pages are skipped and the input comes
    // back byte for byte.
    EXPECT_EQ(*second_run, *result);
}

TEST(PDFTextRecognizer, PagesWithTextAreLeftAlone) {
    QPDF pdf;
    pdf.emptyPDF();
    ocrtest::addTextPage(pdf, "Typed page text");
    ocrtest::addImagePage(pdf, ocrtest::textImage(kSecond));
    const QByteArray mixed = toBytes(ocrtest::writePdf(pdf));

    PDFTextRecognizer::Report report;
    auto result = PDFTextRecognizer::recognize(mixed, {}, {}, {}, &report);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(report.withText, 1);
    EXPECT_EQ(report.recognised, 1);

    QPDF out;
    out.processMemoryFile("out", result->constData(), static_cast<size_t>(result->size()));
    auto pages = QPDFPageDocumentHelper(out).getAllPages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_FALSE(PDFTextLayer::hasLayer(pages[0]));
    // Still the one content stream it was made with: a skipped page is not touched, while the scan
    // beside it gets a layer.
    EXPECT_EQ(pages[0].getPageContents().size(), 1u);
    EXPECT_TRUE(PDFTextLayer::hasLayer(pages[1]));
    QTemporaryDir dir;
    const QString path = ocrtest::saveBytes(QDir(dir.path()), "mixed.pdf", result->toStdString());
    EXPECT_EQ(ocrtest::pdftotext(path, 1).trimmed(), "Typed page text");
    EXPECT_TRUE(missingWords(kSecond, ocrtest::pdftotext(path, 2)).isEmpty());

    // A document that has text everywhere comes back as it was, byte for byte.
    QPDF typed;
    typed.emptyPDF();
    ocrtest::addTextPage(typed, "Only typed text");
    const QByteArray text = toBytes(ocrtest::writePdf(typed));
    auto same = PDFTextRecognizer::recognize(text, {});
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(*same, text);
}

TEST(PDFTextRecognizer, CancellationStopsAndBadDataFails) {
    const QByteArray scan = toBytes(ocrtest::scanPdf({ocrtest::textImage(kFirst), ocrtest::textImage(kSecond),
                                                      ocrtest::textImage(kFirst)}));
    std::atomic<bool> cancel{false};
    std::atomic<int> questionsAfter{0};
    PDFTextRecognizer::Options options;
    // With little going on at once, there is work left when progress passes 5 percent and sets
    // cancel. The next time the recognizer asks, the second callback answers true, and the run has
    // to end without a result.
    options.concurrency = 1;
    std::string error;
    auto result = PDFTextRecognizer::recognize(
        scan, options, [&](double value) { if (value > 0.05) cancel = true; },
        [&] {
            if (cancel) ++questionsAfter;
            return cancel.load();
        },
        nullptr, &error);
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(error, "cancelled");
    EXPECT_TRUE(cancel);

    // The inputs are no data, text that is no PDF, and a PDF header and trailer without a document
    // catalog. Each must fail with a reason, not with an exception.
    for (const char* bad : {"", "not a pdf at all", "%PDF-1.7\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF"}) {
        std::string why;
        EXPECT_FALSE(PDFTextRecognizer::recognize(QByteArray(bad), {}, {}, {}, nullptr, &why).has_value()) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

TEST(OCROperation, MakesAScanSearchableWithRisingProgress) {
    QTemporaryDir dir;
    const std::string scan = ocrtest::scanPdf({ocrtest::textImage(kFirst), ocrtest::textImage(kSecond)});
    const QString input = ocrtest::saveBytes(QDir(dir.path()), "scan.pdf", scan);
    auto operation = std::make_shared<OCROperation>(std::filesystem::path(input.toStdString()));
    std::vector<double> seen;
    std::mutex mutex;
    platform::Observation watch = operation->progress()->observeFractionCompleted([&](double value) {
        std::lock_guard lock(mutex);
        seen.push_back(value);
    });
    platform::OperationQueue queue("ocr test");
    queue.addOperation(operation);
    // The queue runs the operation on its own, so the result, report and progress are read after
    // this wait.
    operation->waitUntilFinished();

    auto result = operation->resultData();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(operation->report().recognised, 2);
    const QString path = ocrtest::saveBytes(QDir(dir.path()), "searchable.pdf", result->toStdString());
    EXPECT_TRUE(ocrtest::qpdfCheck(path));
    EXPECT_TRUE(missingWords(kFirst, ocrtest::pdftotext(path, 1)).isEmpty());
    EXPECT_TRUE(missingWords(kSecond, ocrtest::pdftotext(path, 2)).isEmpty());
    const auto before = factsOf(toBytes(scan)), after = factsOf(*result);
    ASSERT_EQ(after.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(after[i].imageData, before[i].imageData);

    std::lock_guard lock(mutex);
    // A report of 0 and one of 1 would not be enough: there must be a step in between.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);
    EXPECT_DOUBLE_EQ(operation->progress()->fractionCompleted(), 1.0);
}

TEST(OCROperation, ImageFilesAndBadFiles) {
    QTemporaryDir dir;
    const QString image = QDir(dir.path()).absoluteFilePath("scan.png");
    ASSERT_TRUE(ocrtest::textImage(kSecond).save(image));
    auto fromImage = std::make_shared<OCROperation>(std::filesystem::path(image.toStdString()));
    // Called without a queue, start() does the work before it returns, so the result can be read
    // on the next line.
    fromImage->start();
    ASSERT_TRUE(fromImage->resultData().has_value());
    const QString path = ocrtest::saveBytes(QDir(dir.path()), "image.pdf", fromImage->resultData()->toStdString());
    EXPECT_TRUE(missingWords(kSecond, ocrtest::pdftotext(path)).isEmpty());

    const QString junk = ocrtest::saveBytes(QDir(dir.path()), "junk.pdf", "%PDF-1.4 nothing here");
    for (const QString& bad : {junk, QDir(dir.path()).absoluteFilePath("missing.pdf")}) {
        auto operation = std::make_shared<OCROperation>(std::filesystem::path(bad.toStdString()));
        operation->start();
        EXPECT_FALSE(operation->resultData().has_value()) << bad.toStdString();
        // A failed operation has to finish too, or whoever waits for it would wait for ever.
        EXPECT_TRUE(operation->isFinished());
    }
}

TEST(OCROperation, CancellingStopsTheRecognition) {
    QTemporaryDir dir;
    std::vector<QImage> pages;
    // Six pages leave plenty to do when the first progress above zero cancels the run.
    for (int i = 0; i < 6; ++i) pages.push_back(ocrtest::textImage(i % 2 ? kFirst : kSecond));
    const QString input = ocrtest::saveBytes(QDir(dir.path()), "long.pdf", ocrtest::scanPdf(pages));
    auto operation = std::make_shared<OCROperation>(std::filesystem::path(input.toStdString()));
    // The observer is held by the operation's own progress. A shared pointer captured there would
    // make the operation keep itself alive, so the callback takes a weak one and locks it for each
    // call.
    std::weak_ptr<OCROperation> weak = operation;
    platform::Observation watch = operation->progress()->observeFractionCompleted([weak](double value) {
        if (auto op = weak.lock(); op && value > 0) op->cancel();
    });
    platform::OperationQueue queue("ocr cancel test");
    queue.addOperation(operation);
    operation->waitUntilFinished();
    EXPECT_TRUE(operation->isCancelled());
    EXPECT_FALSE(operation->resultData().has_value());
    EXPECT_LT(operation->progress()->fractionCompleted(), 1.0);
}

// The operation takes engine and language from the shared suite.
TEST(OCROperation, UsesTheEngineOfTheSharedSuite) {
    QTemporaryDir dir;
    const QString input =
        ocrtest::saveBytes(QDir(dir.path()), "scan.pdf", ocrtest::scanPdf({ocrtest::textImage(kFirst)}));
    platform::UserDefaults& suite = OCRSettings::sharedSuite();
    auto log = std::make_unique<testsupport::LogCapture>(testsupport::LogCapture::Source::kits);
    for (bool vision : {true, false}) {
        // 1 selects the system's recognition and 0 the other engine. Neither made-up language is
        // installed, so the complaint in the log tells which engine ran, and a result is still
        // expected from both.
        suite.setInteger(OCREngine, vision ? 1 : 0);
        suite.setString(VisionLanguage, "xx-YY");
        suite.setString(OCRLanguages, "qqq");
        // Without this, the complaint from the first round would still be found in the second,
        // where it must be absent.
        log->clear();
        auto operation = std::make_shared<OCROperation>(std::filesystem::path(input.toStdString()));
        operation->start();
        ASSERT_TRUE(operation->resultData().has_value());
        EXPECT_EQ(log->contains("System OCR: language xx-YY is not installed"), vision);
        EXPECT_EQ(log->contains("Language qqq is not installed"), !vision);
    }
    log.reset();
    // The suite outlives this test, so the keys are taken out again; otherwise later operations in
    // the same process would start with these languages.
    suite.removeObject(OCREngine);
    suite.removeObject(VisionLanguage);
    suite.removeObject(OCRLanguages);
}

// A scan stored sideways and shown upright by the page's /Rotate.
TEST(PDFTextRecognizer, TurnedPagesAreReadAsTheyAreShown) {
    QTemporaryDir dir;
    for (int rotate : {90, 180, 270}) {
        QPDF pdf;
        pdf.emptyPDF();
        // The image is turned by what is left of a full circle, so the page's /Rotate brings it
        // upright: for 90 it is drawn at 270, and 270 + 90 = 360. Read as stored, the lines would
        // lie sideways or upside down.
        ocrtest::addImagePage(pdf, ocrtest::textImage(kFirst, (360 - rotate) % 360), 300, rotate);
        PDFTextRecognizer::Report report;
        auto result = PDFTextRecognizer::recognize(toBytes(ocrtest::writePdf(pdf)), {}, {}, {}, &report);
        ASSERT_TRUE(result.has_value()) << rotate;
        const QString path =
            ocrtest::saveBytes(QDir(dir.path()), QString("turned%1.pdf").arg(rotate), result->toStdString());
        const QString text = ocrtest::pdftotext(path);
        EXPECT_TRUE(missingWords(kFirst, text).isEmpty()) << rotate << ": " << text.toStdString();
        // Read in reading order, line by line, as shown.
        EXPECT_TRUE(text.contains("Invoice number 4711")) << rotate << ": " << text.toStdString();
    }
}
