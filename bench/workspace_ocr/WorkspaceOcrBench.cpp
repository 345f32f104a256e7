// The document window's text recognition of a generated scan against
// ocrmypdf: a PDF of 300-dpi letter pages of known text, every page queued by
// triggerOCR() and recognised 8 at once on the document's queue, until the
// queue has drained and committed. Prints pages per second and word accuracy
// (the share of the known words that pdftotext finds on their page in the
// document's data()), then "name: ratio" lines (ours / ocrmypdf's).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <cstdio>
#include <map>
#include <random>

#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/main_controller/MainViewController.h"
#include "kits/vellumokit/OcrTestPdf.h"
#include "kits/vellumokit/OcrKnownText.h"
#include "kits/vellumokit/document/ZedodAZADocumentManager.h"

namespace {

constexpr int kJobs = 8;  // the processing queue's width

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_workspace_ocr WORK_FOLDER [PAGES]\n");
        return 2;
    }
    const QDir work(QString::fromLocal8Bit(argv[1]));
    const int pages = argc > 2 ? std::max(1, std::atoi(argv[2])) : 16;
    vellumo::UserDefaultsVellumo::setupDefaults();

    std::mt19937 random(4711);
    std::vector<QStringList> truth;
    QPDF scan;
    scan.emptyPDF();
    for (int page = 0; page < pages; ++page) {
        const std::vector<QStringList> lines = ocrtest::knownLines(random);
        truth.push_back(ocrtest::wordsOf(lines));
        ocrtest::addImagePage(scan, ocrtest::greyKnownPage(lines));
    }
    const std::string scanBytes = ocrtest::writePdf(scan);
    const QString input = ocrtest::saveBytes(work, "scan.pdf", scanBytes);
    std::printf("# %d pages of 300-dpi letter scans, %d at once\n", pages, kJobs);

    auto manager = std::make_shared<vellumokit::ZedodAZADocumentManager>();
    if (!manager->read(QByteArray(scanBytes.data(), static_cast<qsizetype>(scanBytes.size())))) return 1;
    vellumo::MainViewController controller(manager);

    // Ours: from the command until the drain has written back and committed.
    QElapsedTimer timer;
    timer.start();
    controller.triggerOCR();
    auto recognised = [&] {
        int count = 0;
        for (const auto& meta : manager->pageMetas()) count += meta.foundPage.has_value();
        return count;
    };
    while (recognised() < pages || controller.tasks().operationCount() > 0 || manager->hasPendingChanges()) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
        if (timer.elapsed() > 600000) {
            std::fprintf(stderr, "our recognition did not finish\n");
            return 1;
        }
    }
    const double oursSeconds = timer.elapsed() / 1000.0;
    const auto result = manager->data();
    if (!result) return 1;
    const QString ours = ocrtest::saveBytes(work, "ours.pdf", result->toStdString());
    const double oursAccuracy = ocrtest::wordAccuracy(ours, truth);
    const double oursRate = pages / oursSeconds;
    std::printf("# ours: %.2f s, %.2f pages/s, word accuracy %.4f\n", oursSeconds, oursRate, oursAccuracy);

    const QString theirs = work.absoluteFilePath("ocrmypdf.pdf");
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    timer.restart();
    process.start("ocrmypdf", {"--jobs", QString::number(kJobs), "-l", "eng", "--output-type", "pdf", "--optimize",
                               "0", "--quiet", input, theirs});
    const bool finished = process.waitForFinished(-1);
    const double theirSeconds = timer.elapsed() / 1000.0;
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "ocrmypdf failed: %s\n", process.readAll().constData());
        return 1;
    }
    const double theirAccuracy = ocrtest::wordAccuracy(theirs, truth);
    const double theirRate = pages / theirSeconds;
    std::printf("# ocrmypdf --jobs %d: %.2f s, %.2f pages/s, word accuracy %.4f\n", kJobs, theirSeconds, theirRate,
                theirAccuracy);

    std::printf("workspace_ocr_pages_per_second: %.2f\n", oursRate / theirRate);
    std::printf("workspace_ocr_word_accuracy: %.4f\n", theirAccuracy > 0 ? oursAccuracy / theirAccuracy : 0);
    return 0;
}
