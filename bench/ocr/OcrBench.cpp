// Text recognition against ocrmypdf, as a user runs them: our action program
// vellumo-ocr and `ocrmypdf --output-type pdf --optimize 0` (its default jobs)
// as whole processes on copies of the same file, in the same run, a few
// times each, timed by their wall time (medians). Inputs of known text:
// grey 300-dpi letter pages, and colour scans as a flatbed scanner's app
// writes them (300-dpi JPEG pages on tinted, noisy paper with a coloured
// logo and a shaded box) of one and of 16 pages. Prints pages per second,
// wall times and word accuracy (the share of the known words that pdftotext
// finds on their page), then "name: ratio" lines.
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <sys/resource.h>

#include "kits/vellumokit/OcrTestPdf.h"
#include "kits/vellumokit/OcrKnownText.h"

namespace {

constexpr int kWidth = ocrtest::kKnownPageWidth, kHeight = ocrtest::kKnownPageHeight;

// The same text as a colour scanner sees it: slightly yellowed paper with
// grain and uneven light, a blue logo block at the top right, a pale green
// box behind a few lines, dark blue-black ink.
QImage colourPage(const std::vector<QStringList>& lines, std::mt19937& random) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    std::normal_distribution<float> grain(0.0f, 5.0f);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const float light = -6.0f * static_cast<float>(y) / kHeight;  // darker towards the bottom
        for (int x = 0; x < kWidth; ++x) {
            const float n = grain(random) + light - 4.0f * static_cast<float>(x) / kWidth;
            auto channel = [n](float base) { return std::clamp(static_cast<int>(base + n), 0, 255); };
            row[x] = qRgb(channel(246), channel(240), channel(224));
        }
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRect(200, 300 + 68 * 12 - 55, 2150, 68 * 5), QColor(214, 236, 214));
    painter.setBrush(QColor(30, 80, 170));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRect(1950, 60, 400, 170), 30, 30);
    painter.setBrush(QColor(230, 120, 30));
    painter.drawEllipse(QRect(1985, 85, 120, 120));
    ocrtest::drawKnownLines(painter, lines, QColor(28, 30, 52));
    return image;
}

// A page that shows one JPEG over its whole area, as scanner apps write PDFs.
void addJpegPage(QPDF& pdf, const QImage& image, int quality) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    const std::string samples = jpeg.toStdString();
    QPDFObjectHandle xobject = ocrtest::imageStream(pdf, samples, image.size(), "/DeviceRGB", 8, "/DCTDecode");
    ocrtest::addPage(pdf, ocrtest::fullPageImagePage(pdf, xobject, QSizeF(612, 792)));
}

struct Input {
    QString name;
    QString path;
    std::vector<QStringList> truth;
};

enum class Kind { grey, colour };

Input makeInput(const QDir& work, const QString& name, Kind kind, int pages, unsigned seed) {
    std::mt19937 random(seed);
    Input input{name, {}, {}};
    QPDF pdf;
    pdf.emptyPDF();
    for (int page = 0; page < pages; ++page) {
        const std::vector<QStringList> lines = ocrtest::knownLines(random);
        input.truth.push_back(ocrtest::wordsOf(lines));
        if (kind == Kind::grey) {
            ocrtest::addImagePage(pdf, ocrtest::greyKnownPage(lines));
        } else {
            addJpegPage(pdf, colourPage(lines, random), 80);
        }
    }
    input.path = ocrtest::saveBytes(work, name + ".pdf", ocrtest::writePdf(pdf));
    return input;
}

double childrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timing {
    double wall = -1;  // seconds; negative when the run failed
    double cpu = 0;    // user and system seconds of the process and all it waited for
};

// One timed run of a program that writes `output`.
Timing timed(const QString& program, const QStringList& arguments, const QString& output) {
    QFile::remove(output);
    const double cpuBefore = childrenCpuSeconds();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    const bool finished = process.waitForFinished(-1);
    const double seconds = timer.elapsed() / 1000.0;
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 ||
        !QFile::exists(output)) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAll().constData());
        return {};
    }
    return {seconds, childrenCpuSeconds() - cpuBefore};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Outcome {
    double ours = 0, theirs = 0;  // median wall seconds
    double oursCpu = 0, theirCpu = 0;  // median processor seconds
    double oursAccuracy = 0, theirAccuracy = 0;
};

std::optional<Outcome> compare(const QDir& work, const QString& vellumoOcr, const Input& input, int repetitions) {
    const int pages = static_cast<int>(input.truth.size());
    std::vector<double> ours, theirs, oursCpu, theirCpu;
    QString oursResult, theirResult;
    for (int round = 0; round < repetitions; ++round) {
        // A fresh copy each time, so no run finds another's result beside it.
        const QString folder = QString("%1-%2").arg(input.name).arg(round);
        work.mkpath(folder);
        const QDir dir(work.absoluteFilePath(folder));
        const QString copy = dir.absoluteFilePath("scan.pdf");
        QFile::remove(copy);
        QFile::copy(input.path, copy);
        oursResult = dir.absoluteFilePath("scan.searchable.pdf");
        theirResult = dir.absoluteFilePath("ocrmypdf.pdf");
        auto runOurs = [&] { return timed(vellumoOcr, {copy}, oursResult); };
        auto runTheirs = [&] {
            return timed("ocrmypdf", {"--output-type", "pdf", "--optimize", "0", "--quiet", copy, theirResult},
                         theirResult);
        };
        // Alternate who goes first, so neither always meets a warmer machine.
        Timing a, b;
        if (round % 2 == 0) {
            a = runOurs();
            b = runTheirs();
        } else {
            b = runTheirs();
            a = runOurs();
        }
        if (a.wall < 0 || b.wall < 0) return std::nullopt;
        ours.push_back(a.wall);
        theirs.push_back(b.wall);
        oursCpu.push_back(a.cpu);
        theirCpu.push_back(b.cpu);
        std::printf("#   %s round %d: ours %.2f s (%.1f processor s), ocrmypdf %.2f s (%.1f processor s)\n",
                    qPrintable(input.name), round + 1, a.wall, a.cpu, b.wall, b.cpu);
        std::fflush(stdout);
    }
    Outcome outcome{median(ours),       median(theirs),
                    median(oursCpu),    median(theirCpu),
                    ocrtest::wordAccuracy(oursResult, input.truth), ocrtest::wordAccuracy(theirResult, input.truth)};
    std::printf("# %s, %d pages: ours %.2f s (%.2f pages/s, %.1f processor s), word accuracy %.4f; ocrmypdf %.2f s "
                "(%.2f pages/s, %.1f processor s), word accuracy %.4f\n",
                qPrintable(input.name), pages, outcome.ours, pages / outcome.ours, outcome.oursCpu,
                outcome.oursAccuracy, outcome.theirs, pages / outcome.theirs, outcome.theirCpu, outcome.theirAccuracy);
    std::fflush(stdout);
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_ocr VELLUMO_OCR WORK_FOLDER [PAGES] [REPETITIONS]\n");
        return 2;
    }
    const QString vellumoOcr = QString::fromLocal8Bit(argv[1]);
    const QDir work(QString::fromLocal8Bit(argv[2]));
    const int pages = argc > 3 ? std::max(1, std::atoi(argv[3])) : 16;
    const int repetitions = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;

    const std::vector<Input> inputs = {
        makeInput(work, "grey", Kind::grey, pages, 4711),
        makeInput(work, "colour", Kind::colour, pages, 815),
        makeInput(work, "colour1", Kind::colour, 1, 1234),
    };
    std::printf("# %d cores; whole processes, median of %d runs each\n", QThread::idealThreadCount(), repetitions);
    std::fflush(stdout);

    std::vector<Outcome> outcomes;
    for (const Input& input : inputs) {
        auto outcome = compare(work, vellumoOcr, input, repetitions);
        if (!outcome) return 1;
        outcomes.push_back(*outcome);
    }
    auto rate = [](const Outcome& o) { return o.theirs / o.ours; };  // pages per second, ours / theirs
    auto accuracyRatio = [](const Outcome& o) { return o.theirAccuracy > 0 ? o.oursAccuracy / o.theirAccuracy : 0; };
    std::printf("ocr_pages_per_second: %.2f\n", rate(outcomes[0]));
    std::printf("ocr_colour_pages_per_second: %.2f\n", rate(outcomes[1]));
    std::printf("ocr_colour_single_page_wall_time: %.2f\n", outcomes[2].ours / outcomes[2].theirs);
    std::printf("ocr_word_accuracy: %.4f\n", accuracyRatio(outcomes[0]));
    std::printf("ocr_colour_word_accuracy: %.4f\n", accuracyRatio(outcomes[1]));
    std::printf("ocr_colour_single_page_word_accuracy: %.4f\n", accuracyRatio(outcomes[2]));
    return 0;
}
