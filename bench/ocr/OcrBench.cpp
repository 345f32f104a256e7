// Text recognition of a generated scan against ocrmypdf: a PDF of 300-dpi
// letter pages of known text, recognised 8 pages at once by both. Prints
// pages per second and word accuracy (the share of the known words that
// pdftotext finds on their page), then "name: ratio" lines (ours / ocrmypdf's).
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QPainter>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <cstdio>
#include <map>
#include <random>

#include "kits/vellumokit/OcrTestPdf.h"
#include "kits/vellumokit/operations/OCROperation.h"

namespace {

constexpr int kJobs = 8;  // what OCROperation uses on a machine of 8 cores or more

const char* const kVocabulary[] = {
    "account", "balance", "contract", "delivery", "estimate", "freight", "garden", "harbour", "invoice",
    "journey", "kitchen", "ledger", "market", "notice", "office", "payment", "quarter", "receipt", "schedule",
    "transfer", "umbrella", "village", "window", "yellow", "zebra", "amount", "bridge", "customer", "daily",
    "engine", "factory", "general", "history", "island", "justice", "knowledge", "letter", "machine", "number",
    "order", "people", "question", "river", "station", "table", "under", "valley", "weather", "through",
    "between", "because", "morning", "evening", "summer", "winter", "paper", "pencil", "travel", "street"};

// One page of known text: 40 lines of 8 words, 11 pt at 300 dpi.
QImage pageImage(const std::vector<QStringList>& lines) {
    QImage image(2550, 3300, QImage::Format_Grayscale8);
    image.fill(255);
    image.setDotsPerMeterX(11811);
    image.setDotsPerMeterY(11811);
    QPainter painter(&image);
    QFont font("DejaVu Serif");
    font.setPixelSize(46);
    painter.setFont(font);
    painter.setPen(Qt::black);
    int y = 300;
    for (const QStringList& line : lines) {
        painter.drawText(300, y, line.join(' '));
        y += 68;
    }
    return image;
}

std::map<QString, int> bag(const QStringList& words) {
    std::map<QString, int> counts;
    for (const QString& word : words) ++counts[word];
    return counts;
}

// Known words found on their page, over all known words.
double accuracy(const QString& pdf, const std::vector<QStringList>& truth) {
    long found = 0, total = 0;
    for (std::size_t page = 0; page < truth.size(); ++page) {
        const QString text = ocrtest::pdftotext(pdf, static_cast<int>(page) + 1);
        auto seen = bag(text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts));
        for (const auto& [word, count] : bag(truth[page])) {
            found += std::min(count, seen[word]);
            total += count;
        }
    }
    return total > 0 ? static_cast<double>(found) / static_cast<double>(total) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_ocr WORK_FOLDER [PAGES]\n");
        return 2;
    }
    const QDir work(QString::fromLocal8Bit(argv[1]));
    const int pages = argc > 2 ? std::max(1, std::atoi(argv[2])) : 16;

    std::mt19937 random(4711);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kVocabulary) - 1);
    std::vector<QStringList> truth;
    QPDF scan;
    scan.emptyPDF();
    for (int page = 0; page < pages; ++page) {
        std::vector<QStringList> lines(40);
        QStringList words;
        for (auto& line : lines) {
            for (int i = 0; i < 8; ++i) line << kVocabulary[pick(random)];
            words += line;
        }
        truth.push_back(words);
        ocrtest::addImagePage(scan, pageImage(lines));
    }
    const std::string scanBytes = ocrtest::writePdf(scan);
    const QString input = ocrtest::saveBytes(work, "scan.pdf", scanBytes);
    std::printf("# %d pages of 300-dpi letter scans, %d at once\n", pages, kJobs);

    // Ours: the OCR action's operation on the file, with its default settings.
    QElapsedTimer timer;
    timer.start();
    auto operation = std::make_shared<vellumokit::OCROperation>(std::filesystem::path(input.toStdString()));
    operation->start();
    const double oursSeconds = timer.elapsed() / 1000.0;
    const auto result = operation->resultData();
    if (!result || operation->report().recognised != pages) {
        std::fprintf(stderr, "our recognition failed\n");
        return 1;
    }
    const QString ours = ocrtest::saveBytes(work, "ours.pdf", result->toStdString());
    const double oursAccuracy = accuracy(ours, truth);
    const double oursRate = pages / oursSeconds;
    std::printf("# ours: %.2f s, %.2f pages/s, word accuracy %.4f\n", oursSeconds, oursRate, oursAccuracy);

    // ocrmypdf on the same file: plain PDF out, as ours, so no PDF/A step is timed.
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
    const double theirAccuracy = accuracy(theirs, truth);
    const double theirRate = pages / theirSeconds;
    std::printf("# ocrmypdf --jobs %d: %.2f s, %.2f pages/s, word accuracy %.4f\n", kJobs, theirSeconds, theirRate,
                theirAccuracy);

    std::printf("ocr_pages_per_second: %.2f\n", oursRate / theirRate);
    std::printf("ocr_word_accuracy: %.4f\n", theirAccuracy > 0 ? oursAccuracy / theirAccuracy : 0);
    return 0;
}
