/*
 * Runs recognition end to end on rendered text images and checks what comes out: words, boxes,
 * page text, JSON and the text layer as other PDF readers see it. Further tests cover the choice
 * of language and model folder, refused images, progress and cancellation, and the stored
 * settings. RecordingDelegate stands between test and engine, answering its questions and keeping
 * its progress reports. The tests share VellumoKit's own model folder on disk, so one that depends
 * on its content has to call fillContainer first.
 */
#include <gtest/gtest.h>

#include <QPdfDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "kits/vellumokit/OcrTestImages.h"
#include "support/EventLoop.h"
#include "kits/vellumokit/OcrTestPdf.h"
#include "support/LogCapture.h"
#include "kits/vellumokit/ocr/OCRSettings.h"
#include "kits/vellumokit/ocr/PDFTextLayer.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "platform/core/UserDefaults.h"
#include "kits/vellumokit/ocr/SmartOCR.h"
#include "kits/vellumokit/ocr/SmartOCRLanguages.h"
#include "kits/vellumokit/ocr/TessdataFolders.h"
#include "kits/vellumokit/ocr/zvVisionOCR.h"

using namespace vellumokit;
namespace fs = std::filesystem;

namespace {

// Answers like the settings would, and records what the recognition reports.
class RecordingDelegate : public SmartOCRDelegate {
public:
    // Without a value the delegate reports no language setting, and the system engine then falls
    // back to English.
    std::optional<std::string> lang;
    bool best = true;
    int cancelAtProgress = -1;  // cancel once progress reached this value
    // Kept in the order reported, since the tests check the sequence and isCancelledOCR looks at
    // the last value.
    std::vector<double> progress;
    std::atomic<int> cancelQuestionsAfterCancel{0};
    // Once set it stays set, so later questions get the same answer.
    bool cancelled = false;

    bool shouldPerformBest() override { return best; }
    std::optional<std::string> language() override { return lang; }
    bool isCancelledOCR() override {
        if (cancelled) ++cancelQuestionsAfterCancel;
        // Cancelling depends on the last report, so it takes effect at the first question asked
        // after progress has reached the mark. The check for an empty list must come before
        // back(), as the engine may ask before it has reported anything.
        if (cancelAtProgress >= 0 && !progress.empty() && progress.back() >= cancelAtProgress) cancelled = true;
        return cancelled;
    }
    void progressOCRWithProgress(double value, int) override { progress.push_back(value); }
};

// VellumoKit's own folder holding only the given system models.
void fillContainer(const std::vector<std::string>& codes) {
    // Deletes whatever the folder held, so that afterwards it contains exactly the given codes; an
    // empty list leaves it empty. The system's model folder has to exist, as its path is
    // dereferenced without a check.
    const fs::path container = TessdataFolders::container();
    fs::remove_all(container);
    fs::create_directories(container);
    for (const auto& code : codes) {
        // A link is enough and saves copying large models. It is made even if the system lacks the
        // model, so only installed codes should be passed.
        fs::create_symlink(*TessdataFolders::distribution() / (code + ".traineddata"), container / (code + ".traineddata"));
    }
}

QStringList foundWords(const SmartFoundPage& page) {
    QStringList words;
    for (const auto& word : page.words) words << QString::fromStdString(word.text);
    return words;
}

// Compares whole words split at white space, with case and punctuation counting: "garden," does
// not satisfy "garden". Order and number are not checked, so one occurrence is enough for a word
// wanted twice.
QStringList missing(const QStringList& wanted, const QString& haystack) {
    QStringList absent;
    const QStringList words = haystack.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    for (const QString& word : wanted) {
        if (!words.contains(word)) absent << word;
    }
    return absent;
}

struct EngineCase {
    const char* name;
    bool vision;
    // In degrees, used to turn the test image and expected again as the orientation of each word
    // found.
    int rotation;
    bool best = true;  // the system engine's accurate setting
};

class RecognitionTest : public ::testing::TestWithParam<EngineCase> {};

}  // namespace

// Follows one page through the whole chain: engine options, recognition, page text, JSON and back,
// then a text layer on a PDF of the same image. Each stage works on the result of the one before,
// so the first failure usually explains the later ones.
TEST_P(RecognitionTest, FindsKnownWordsInPageTextLayerAndJson) {
    const EngineCase param = GetParam();
    // With eng in the own folder, the folder chosen tells the engines apart: the own engine must
    // use it, while the system engine stays with the distribution's models.
    fillContainer({"eng"});
    const QImage image = ocrtest::textImage(ocrtest::knownLines(), param.rotation);
    const QStringList wanted = ocrtest::wordsOf(ocrtest::knownLines());

    SmartOCR ocr;
    ocr.useVision = param.vision;
    // Both language settings are filled in because each engine reads a different one: the own
    // engine this field, the system engine the delegate's BCP 47 code.
    ocr.ocrLanguages = "eng";
    RecordingDelegate delegate;
    delegate.lang = "en-US";
    delegate.best = param.best;
    auto options = ocr.engineOptions(&delegate);
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->folder, param.vision ? *TessdataFolders::distribution() : TessdataFolders::container());

    auto page = ocr.recognize(image, &delegate);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->imageSize, image.size());
    EXPECT_TRUE(missing(wanted, foundWords(*page).join(' ')).isEmpty()) << page->text;
    for (const auto& word : page->words) {
        EXPECT_EQ(word.orientation, param.rotation) << word.text;
        // A box measured in the turned or rescaled picture the engine worked on could stick out of
        // the original image, most easily when width and height have changed places.
        EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(image.size())).contains(word.box)) << word.text;
    }
    // Boxes are in pixels of the image given, whatever size the engine read.
    ASSERT_FALSE(page->words.empty());
    // Only on an upright image does the first word stand near the top left corner, so the fixed
    // coordinates hold for no other rotation.
    if (param.rotation == 0) {
        EXPECT_NEAR(page->words.front().box.left(), 100, 8);
        EXPECT_NEAR(page->words.front().box.bottom(), 150, 20);
    }
    // Each known line is one line of the page text, in reading order.
    const QStringList lines = QString::fromStdString(page->text).split('\n');
    // Stricter than the word check above: an additional line, a changed order or a newline at the
    // end, which would split off an empty entry, makes this fail.
    EXPECT_EQ(lines, ocrtest::knownLines());

    // The JSON export carries the same words.
    auto json = nlohmann::json::parse(page->toJson().dump());
    QStringList jsonWords;
    for (const auto& word : json.at("words")) jsonWords << QString::fromStdString(word.at("text").get<std::string>());
    EXPECT_EQ(jsonWords, foundWords(*page));
    // Reading the export back has to give an equal page, so what toJson writes and what fromJson
    // reads must be changed together.
    EXPECT_EQ(SmartFoundPage::fromJson(json), page);

    // The text layer on the scanned page: pdftotext and QtPdf read the words.
    QPDF pdf;
    pdf.emptyPDF();
    ocrtest::addImagePage(pdf, image);
    std::string error;
    ASSERT_TRUE(PDFTextLayer::apply(QPDFPageDocumentHelper(pdf).getAllPages().at(0), *page, &error)) << error;
    // The readers below need a file. The folder is removed with this object, and since the
    // document is declared later, it is destroyed first.
    QTemporaryDir dir;
    const QString path = ocrtest::saveBytes(QDir(dir.path()), "page.pdf", ocrtest::writePdf(pdf));
    EXPECT_TRUE(ocrtest::qpdfCheck(path));
    const QString text = ocrtest::pdftotext(path);
    EXPECT_TRUE(missing(wanted, text).isEmpty()) << text.toStdString();

    // A second reader, because a text layer that one program extracts properly can come out with
    // broken words or spaces in another.
    QPdfDocument document;
    ASSERT_EQ(document.load(path), QPdfDocument::Error::None);
    const QString extracted = document.getAllText(0).text();
    EXPECT_TRUE(missing(wanted, extracted).isEmpty()) << "[" << extracted.toStdString() << "]";
}

// Cases that leave out the last value keep the accurate setting. The names become part of the test
// names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Engines, RecognitionTest,
                         ::testing::Values(EngineCase{"Vision", true, 0}, EngineCase{"VisionFast", true, 0, false},
                                           EngineCase{"VisionFastTurned", true, 90, false}, EngineCase{"VisionTurned", true, 90},
                                           EngineCase{"VisionTurnedLeft", true, 270}, EngineCase{"Own", false, 0},
                                           EngineCase{"OwnTurned", false, 90}, EngineCase{"OwnUpsideDown", false, 180}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SmartOCR, ProgressRisesToHundredAndCancellationStops) {
    const QImage image = ocrtest::textImage();
    {
        RecordingDelegate delegate;
        SmartOCR ocr;
        ASSERT_TRUE(ocr.recognize(image, &delegate).has_value());
        ASSERT_GE(delegate.progress.size(), 3u);
        // Sorted and without equal neighbours together mean strictly rising: 0, 40, 40, 100 passes
        // the first check but fails the second.
        EXPECT_TRUE(std::is_sorted(delegate.progress.begin(), delegate.progress.end()));
        EXPECT_EQ(std::adjacent_find(delegate.progress.begin(), delegate.progress.end()), delegate.progress.end());
        EXPECT_GE(delegate.progress.front(), 0);
        EXPECT_EQ(delegate.progress.back(), 100);
    }
    {
        // Cancelled once word recognition runs: no result, and it never finishes.
        RecordingDelegate delegate;
        // Low enough to be reached long before the end. The doubled text below gives the engine
        // more to read, so work is left when the cancellation arrives.
        delegate.cancelAtProgress = 10;
        SmartOCR ocr;
        EXPECT_FALSE(ocr.recognize(ocrtest::textImage(ocrtest::knownLines() + ocrtest::knownLines()), &delegate));
        EXPECT_TRUE(delegate.cancelled);
        ASSERT_FALSE(delegate.progress.empty());
        EXPECT_LT(delegate.progress.back(), 100);
    }
}

TEST(SmartOCR, UnknownLanguageCodesFallBackWithWarning) {
    auto log = std::make_unique<testsupport::LogCapture>(testsupport::LogCapture::Source::kits);
    fillContainer({"eng"});
    // Without a warning the log has to stay empty, so an unexpected message fails a case too.
    struct Case {
        bool vision;
        std::optional<std::string> setting;  // OCRLanguages or VisionLanguage
        std::string languages;
        bool container;
        const char* warning;
    };
    // The own folder is used only if it holds every language asked for. For "eng+xyz" the unknown
    // code is dropped and eng remains, yet the folder is the system's, because the own one lacks
    // xyz. If nothing usable is left, eng is the fallback. Codes become file names, so one with
    // path separators has to be refused as invalid and not looked up.
    const Case cases[] = {
        {false, "eng", "eng", true, nullptr},
        {false, "eng+deu", "eng+deu", false, nullptr},  // the container lacks deu: the system's folder
        {false, "eng+xyz", "eng", false, "Language xyz is not installed"},
        {false, "xyz", "eng", false, "None of the languages is installed"},
        {false, "../../etc/passwd", "eng", false, "invalid language code"},
        {false, std::nullopt, "eng", true, nullptr},
        {true, "de-DE", "deu", false, nullptr},
        {true, "en-GB", "eng", false, nullptr},
        {true, "xx-YY", "eng", false, "language xx-YY is not installed"},
        {true, std::nullopt, "eng", false, nullptr},
    };
    for (const Case& c : cases) {
        // Cleared for each case, or a warning from an earlier one would satisfy the search or
        // spoil the check for an empty log.
        log->clear();
        SmartOCR ocr;
        ocr.useVision = c.vision;
        RecordingDelegate delegate;
        if (c.vision) {
            delegate.lang = c.setting;
        } else {
            ocr.ocrLanguages = c.setting;
        }
        auto options = ocr.engineOptions(&delegate);
        const std::string label = c.setting.value_or("(none)");
        ASSERT_TRUE(options.has_value()) << label;
        EXPECT_EQ(options->languages, c.languages) << label;
        EXPECT_EQ(options->folder, c.container ? TessdataFolders::container() : *TessdataFolders::distribution()) << label;
        if (c.warning != nullptr) {
            EXPECT_TRUE(log->contains(c.warning)) << label;
        } else {
            EXPECT_TRUE(log->lines().empty()) << label;
        }
    }
    // And the fallback really recognises.
    SmartOCR ocr;
    ocr.ocrLanguages = "xyz";
    // Recognition also works without a delegate; the language then comes from the field set above.
    auto page = ocr.recognize(ocrtest::textImage(), nullptr);
    ASSERT_TRUE(page.has_value());
    EXPECT_NE(page->text.find("zebras"), std::string::npos);
    EXPECT_EQ(page->language, "eng");
    log.reset();
}

TEST(SmartOCR, EmptyOrHugeImagesFailCleanly) {
    auto log = std::make_unique<testsupport::LogCapture>(testsupport::LogCapture::Source::kits);
    struct Case {
        const char* name;
        QImage image;
        const char* warning;
    };
    // Each limit is tested on its own: 40000 x 8 is only 320,000 pixels but too wide, while 12000
    // x 12000 has shorter sides but 144 million pixels. Format_Mono takes one bit per pixel, so
    // even the largest image needs only 18 MB.
    const Case cases[] = {
        {"null", QImage(), "empty image"},
        {"zero", QImage(0, 0, QImage::Format_RGB32), "empty image"},
        {"too wide", QImage(40000, 8, QImage::Format_Mono), "too large"},
        {"too many pixels", QImage(12000, 12000, QImage::Format_Mono), "too large"},
    };
    // Both engines have to refuse these images with the same warnings.
    for (bool vision : {false, true}) {
        for (const Case& c : cases) {
            log->clear();
            SmartOCR ocr;
            ocr.useVision = vision;
            EXPECT_FALSE(ocr.recognize(c.image, nullptr).has_value()) << c.name;
            EXPECT_TRUE(log->contains(c.warning)) << c.name;
        }
    }
    log.reset();
}

TEST(SmartOCRLanguages, ListInstalledModelsWithTitles) {
    auto languages = SmartOCRLanguages::shared().languages();
    // Holds the list by reference, so after the list is read again below it searches the new one.
    // Iterators from before that are no longer valid.
    auto find = [&](const std::string& code) {
        return std::find_if(languages.begin(), languages.end(), [&](const auto& l) { return l.code == code; });
    };
    ASSERT_NE(find("eng"), languages.end());
    EXPECT_EQ(find("eng")->title, "English");
    ASSERT_NE(find("deu"), languages.end());
    EXPECT_EQ(find("deu")->title, "German");
    // osd is Tesseract's model for orientation and script detection, not a language to choose, so
    // it must not be listed even if installed.
    EXPECT_EQ(find("osd"), languages.end());

    // Models copied into VellumoKit's own folder show up too.
    fillContainer({});
    // The English model under a French name is enough, because the code and title come from the
    // file name and not from the content.
    fs::copy_file(*TessdataFolders::distribution() / "eng.traineddata", TessdataFolders::container() / "fra.traineddata");
    languages = SmartOCRLanguages::shared().languages();
    ASSERT_NE(find("fra"), languages.end());
    EXPECT_EQ(find("fra")->title, "French");
}

TEST(zvVisionOCR, MapsBcp47CodesToInstalledPacks) {
    EXPECT_EQ(zvVisionOCR::tesseractCode("en-US"), "eng");
    // An underscore separates as well as a hyphen, and the region does not matter: Austrian German
    // gets the same model as de-DE.
    EXPECT_EQ(zvVisionOCR::tesseractCode("de_AT"), "deu");
    // For Chinese the script decides which model is meant. The code is returned although only eng
    // and deu are installed, so a result does not mean that the model is there.
    EXPECT_EQ(zvVisionOCR::tesseractCode("zh-Hant-TW"), "chi_tra");
    EXPECT_EQ(zvVisionOCR::tesseractCode("xx-YY"), std::nullopt);
    EXPECT_EQ(zvVisionOCR::tesseractCode(""), std::nullopt);
    // Needs a machine with exactly these two language packs; another installed language would
    // lengthen the list.
    const auto available = zvVisionOCR::availableLanguages();
    // The installed packs (eng, deu), each once, in display order.
    EXPECT_EQ(available, (std::vector<std::string>{"en-US", "de-DE"}));
}

TEST(OCRSettings, DefaultsAndStoredChoicesAreRead) {
    QTemporaryDir dir;
    // A suite with its own file in a temporary folder, so the test starts without stored values
    // and leaves the user's settings alone.
    platform::UserDefaults suite("test.ocr", fs::path(dir.path().toStdString()) / "ocr.plist");
    OCRSettings plain = OCRSettings::read(suite);
    EXPECT_FALSE(plain.ocrLanguages.has_value());
    EXPECT_TRUE(plain.visionBest);
    EXPECT_FALSE(plain.visionLanguageCorrection);

    // 1 selects the system engine. Further down 2 turns useVision off again, so the number must
    // not be read as a plain yes or no.
    suite.setInteger(OCREngine, 1);
    suite.setString(OCRLanguages, "eng+deu");
    suite.setBool(VisionBest, false);
    suite.setBool(VisionLangCorrection, true);
    suite.setString(VisionLanguage, "de-DE");
    OCRSettings stored = OCRSettings::read(suite);
    EXPECT_TRUE(stored.useVision);
    EXPECT_EQ(stored.ocrLanguages, "eng+deu");
    EXPECT_FALSE(stored.visionBest);
    EXPECT_TRUE(stored.visionLanguageCorrection);
    EXPECT_EQ(stored.visionLanguage, "de-DE");
    suite.setInteger(OCREngine, 2);
    EXPECT_FALSE(OCRSettings::read(suite).useVision);

    // Registers the defaults, which is why the shared suite answers "eng" where the empty suite
    // above had no language at all.
    setupOCRDefaults();
    OCRSettings registered = OCRSettings::fromSharedSuite();
    EXPECT_EQ(registered.ocrLanguages, "eng");
    EXPECT_EQ(registered.visionLanguage, "en-US");
}

TEST(zvVisionOCR, WarmupPreparesTheEngineInTheBackground) {
    auto log = std::make_unique<testsupport::LogCapture>(testsupport::LogCapture::Source::kits);
    zvVisionOCR::warmup();
    // warmup returns before the engine is ready, so the test waits for the message while the event
    // loop runs. The capture has to be in place before the call, or the message could be missed.
    EXPECT_TRUE(testsupport::spinUntil([&] { return log->contains("System OCR ready"); }));
    log.reset();
}
