/*
 * Runs the squeeze and PDF/A operations on files in temporary directories and checks the result,
 * the log and the progress they leave behind. A table of callbacks lets the first two tests put
 * both operation types through the same steps: make one from a path, run it, then ask it for its
 * data. Results are read after the run has ended. The squeeze tests call start() directly, and one
 * of them writes a mode into the shared settings suite before it makes an operation.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDFWriter.hh>

#include <QImage>
#include <functional>
#include <memory>
#include <mutex>

#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/operations/PDFAOperation.h"
#include "kits/vellumokit/ScanFixture.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "kits/vellumokit/operations/SqueezeOperation.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/UserDefaults.h"
#include "support/LogCapture.h"

using namespace vellumokit;

namespace {

// Members are initialised in the order they are declared, so dir has to stay above the paths built
// from it. The directory and its files go away with this object, which therefore has to outlive
// the operations that read them.
struct Files {
    QTemporaryDir dir;
    QString scan = dir.filePath("scan.pdf");
    QString photo = dir.filePath("photo.jpg");
    QString drawing = dir.filePath("drawing.png");
    Files() {
        fixtures::writeFile(scan, fixtures::scanPdf(150));
        QImage image = fixtures::scanImage(100);
        image.setDotsPerMeterX(3937);  // 100 dpi
        image.setDotsPerMeterY(3937);
        image.save(photo, "JPEG", 95);
        image.save(drawing, "PNG");
    }
};

using OperationMaker = std::function<std::shared_ptr<platform::Operation>(const std::filesystem::path&)>;

struct Kind {
    const char* name;
    OperationMaker make;
    // The casts behind result and progress are unchecked, so both may be given only an operation
    // that came from make of the same Kind.
    std::function<std::optional<QByteArray>(platform::Operation&)> result;
    std::function<std::shared_ptr<platform::Progress>(platform::Operation&)> progress;
};

std::vector<Kind> kinds() {
    return {
        {"SqueezeOperation", [](const std::filesystem::path& p) { return std::make_shared<SqueezeOperation>(p); },
         [](platform::Operation& o) { return static_cast<SqueezeOperation&>(o).resultData(); },
         [](platform::Operation& o) { return static_cast<SqueezeOperation&>(o).progress(); }},
        {"PDFAOperation", [](const std::filesystem::path& p) { return std::make_shared<PDFAOperation>(p); },
         [](platform::Operation& o) { return static_cast<PDFAOperation&>(o).resultData(); },
         [](platform::Operation& o) { return static_cast<PDFAOperation&>(o).progress(); }},
    };
}

}  // namespace

TEST(FileOperations, EachOperationOnARealFileGivesACheckedPdfAndFullProgress) {
    Files files;
    for (const auto& kind : kinds()) {
        for (const QString& input : {files.scan, files.photo, files.drawing}) {
            SCOPED_TRACE(std::string(kind.name) + " " + input.toStdString());
            auto operation = kind.make(input.toStdString());
            auto progress = kind.progress(*operation);
            std::vector<double> fractions;
            // The observer is attached before the operation is queued, so it can see the run from
            // its start. It writes into fractions by reference and, being declared later, is
            // destroyed before that vector.
            auto observation = progress->observeFractionCompleted([&](double f) { fractions.push_back(f); });
            // One at a time on a queue, as the action programs run them.
            platform::OperationQueue queue("file operations");
            queue.setMaxConcurrentOperationCount(1);
            queue.addOperation(operation);
            queue.waitUntilAllOperationsAreFinished();
            EXPECT_TRUE(operation->isFinished());
            auto data = kind.result(*operation);
            ASSERT_TRUE(data.has_value());
            ASSERT_FALSE(data->isEmpty());
            const QString out = files.dir.filePath("result.pdf");
            ASSERT_TRUE(fixtures::writeFile(out, data->toStdString()));
            std::string check;
            EXPECT_TRUE(fixtures::qpdfCheck(out, &check)) << check;
            EXPECT_EQ(fixtures::pageCount(out), 1);
            EXPECT_EQ(progress->completedUnitCount(), progress->totalUnitCount());
            ASSERT_FALSE(fractions.empty());
            EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
        }
    }
}

TEST(FileOperations, BadInputsGiveNoResultAndALineSayingWhy) {
    QTemporaryDir dir;
    const QString text = dir.filePath("notes.txt");
    const QString damaged = dir.filePath("damaged.pdf");
    const QString locked = dir.filePath("locked.pdf");
    fixtures::writeFile(text, "just some words, no document");
    fixtures::writeFile(damaged, "%PDF-1.7\n1 0 obj << /Type /Catalog >>\ngarbage");
    fixtures::writeFile(locked, fixtures::lockedPdf());
    struct Case {
        QString file;
        const char* reason;
    };
    // missing.pdf is only named here and not written, which makes it the unreadable case. The
    // reason is a substring the log has to contain, not the whole line.
    const Case cases[] = {{text, "neither PDF nor image"},
                          {damaged, "damaged"},
                          {locked, "encrypted"},
                          {dir.filePath("missing.pdf"), "cannot be read"}};
    for (const auto& kind : kinds()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + " " + c.reason);
            testsupport::LogCapture log(testsupport::LogCapture::Source::kits);
            auto operation = kind.make(c.file.toStdString());
            operation->start();
            EXPECT_FALSE(kind.result(*operation).has_value());
            EXPECT_TRUE(log.contains(c.reason));
            EXPECT_TRUE(log.contains(std::string(kind.name)));
            auto progress = kind.progress(*operation);
            // A failed run has to bring its progress to the end too, or whoever waits on it would
            // never see it finish.
            EXPECT_EQ(progress->completedUnitCount(), progress->totalUnitCount());
        }
    }
}

TEST(FileOperations, SqueezeUsesTheSharedModeOrTheDefault) {
    QTemporaryDir dir;
    const QString scan = dir.filePath("scan300.pdf");
    fixtures::writeFile(scan, fixtures::scanPdf(300));
    auto& suite = platform::UserDefaults::suite("T4RV9KQ2LX.vellumo");
    struct Case {
        std::optional<std::string> setting;
        int dpi;
    };
    const int defaultDpi = getSqueezeMode(kDefaultSqueezeModeID)->dpi;
    // web selects its own 72 dpi, while an absent setting and an unknown name both fall back to
    // the default mode, whose dpi is looked up rather than written out.
    for (const Case& c : {Case{"web", 72}, Case{std::nullopt, defaultDpi}, Case{"no such mode", defaultDpi}}) {
        SCOPED_TRACE(c.setting.value_or("unset"));
        if (c.setting) {
            suite.setString(SqueezeMode, *c.setting);
        } else {
            suite.removeObject(SqueezeMode);
        }
        EXPECT_EQ(SqueezeOperation::chosenMode(suite).dpi, c.dpi);
        // Made after the setting is in place, so the operation sees it whether it reads the suite
        // on construction or on start.
        auto operation = std::make_shared<SqueezeOperation>(scan.toStdString());
        operation->start();
        auto data = operation->resultData();
        ASSERT_TRUE(data.has_value());
        const QString out = dir.filePath("squeezed.pdf");
        fixtures::writeFile(out, data->toStdString());
        auto images = fixtures::listImages(out);
        ASSERT_EQ(images.size(), 1u);
        // Pixel counts are whole numbers, so the resolution measured in the output can miss the
        // mode's dpi slightly; for web anything from 70 to 74 passes.
        EXPECT_NEAR(images[0].xppi, c.dpi, 2);
    }
    suite.removeObject(SqueezeMode);
}

TEST(FileOperations, SqueezeOfAFileThatCannotShrinkGivesTheFileItself) {
    QTemporaryDir dir;
    const QString file = dir.filePath("text.pdf");
    // A null image leaves the page with text alone, so there is no picture to shrink. The result
    // then has to equal the input byte for byte.
    const std::string text = fixtures::makePdf({{QImage(), fixtures::Encoding::DCT, 95, "Nothing to squeeze"}});
    fixtures::writeFile(file, text);
    auto operation = std::make_shared<SqueezeOperation>(file.toStdString());
    operation->start();
    auto data = operation->resultData();
    ASSERT_TRUE(data.has_value());
    EXPECT_TRUE(data->toStdString() == text);
}
