// Our PDF view (platform::PDFView on VellumoKit's document) against Qt 6.4's
// QPdfView on a generated PDF (1,000 pages by default), each in a process of
// its own, in the same run, both continuous, fitted to the width, 900 x 1000:
//   first_paint       from reading the file to page 1 on screen (a grab of the
//                     view shows page 1's red stripe)
//   scroll_through    one screen after the other to the end, waiting at each
//                     until every page on it is drawn
//   peak_memory       VmHWM of the process after the scroll
//   cache_high_water  our view's largest render cache against its budget
// Prints "name: ratio" lines (ours / peer, budget for the cache) with the raw
// figures as comments.
//   bench_pdf_view WORKDIR [PAGES]       runs both and compares
//   bench_pdf_view --ours FILE           one side (the driver starts these)
//   bench_pdf_view --peer FILE
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPdfDocument>
#include <QPdfView>
#include <QProcess>
#include <QScrollBar>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>

#include "kits/vellumokit/document/ZedodAZADocumentManager.h"
#include "platform/pdf/PDFView.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 900;
constexpr int kHeight = 1000;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Page 1's stripe is red; the others cycle through colours that are neither
// red nor white.
QColor stripeColour(int index) {
    static const QColor others[] = {QColor(0, 90, 200), QColor(0, 150, 60), QColor(230, 140, 0),
                                    QColor(130, 0, 160), QColor(0, 150, 150), QColor(90, 90, 90)};
    return index == 0 ? QColor(220, 0, 0) : others[index % 6];
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// A4 pages, each with a stripe of its colour down its whole height from 10 %
// to 20 % of its width (so a grab can tell a drawn page from a blank one at
// any height), a title and forty lines of text, as a page of a report has.
QByteArray makeDocument(int pageCount) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    const double width = 595, height = 842;
    for (int i = 0; i < pageCount; ++i) {
        const QColor colour = stripeColour(i);
        std::string content = "q " + number(colour.redF()) + " " + number(colour.greenF()) + " " +
                              number(colour.blueF()) + " rg " + number(width * 0.1) + " 0 " + number(width * 0.1) +
                              " " + number(height) + " re f Q\n";
        content += "BT /F1 28 Tf 140 780 Td (Page " + std::to_string(i + 1) + ") Tj ET\n";
        content += "BT /F1 10 Tf 13 TL 140 740 Td\n";
        for (int line = 0; line < 40; ++line) {
            content += "(Line " + std::to_string(line + 1) +
                       ": the quick brown fox jumps over the lazy dog, page " + std::to_string(i + 1) + ") '\n";
        }
        content += "ET\n";
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", font);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/MediaBox",
                        QPDFObjectHandle::newFromRectangle(QPDFObjectHandle::Rectangle(0, 0, width, height)));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", pdf.newStream(content));
        pdf.addPage(pdf.makeIndirectObject(page), false);
    }
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

long peakKilobytes() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// The column of the viewport that runs through every page's stripe.
int stripeColumn(QWidget* viewport) { return int(viewport->width() * 0.15); }

bool isWhite(QRgb pixel) { return qRed(pixel) > 250 && qGreen(pixel) > 250 && qBlue(pixel) > 250; }
bool isRed(QRgb pixel) { return qRed(pixel) > 180 && qGreen(pixel) < 70 && qBlue(pixel) < 70; }

// Page 1 is on screen when a good run of its stripe shows.
bool pageOneShown(const QImage& grab, int column) {
    int red = 0;
    for (int y = 0; y < grab.height(); ++y) red += isRed(grab.pixel(column, y)) ? 1 : 0;
    return red >= 100;
}

// Every page on screen is drawn when the stripe column holds no blank page
// (white); the gaps between pages are the views' background.
bool screenDrawn(const QImage& grab, int column) {
    int white = 0;
    for (int y = 0; y < grab.height(); ++y) white += isWhite(grab.pixel(column, y)) ? 1 : 0;
    return white <= 3;
}

// Runs the event loop until the grab of the viewport satisfies the test, or
// the time is up. The grab paints the view as a screen would.
bool waitForGrab(QWidget* viewport, const std::function<bool(const QImage&, int)>& test, double timeout) {
    const auto start = Clock::now();
    while (secondsSince(start) < timeout) {
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
        const QImage grab = viewport->grab().toImage();
        if (test(grab, stripeColumn(viewport))) return true;
    }
    return false;
}

// One side of the comparison, in this process. `open` starts the clock's
// work: it reads the file and puts the document into the view.
int runSide(QAbstractScrollArea& view, const std::function<bool()>& open, const std::function<void()>& extra) {
    view.resize(kWidth, kHeight);
    view.show();
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();

    const auto start = Clock::now();
    if (!open()) {
        std::fprintf(stderr, "cannot open the document\n");
        return 1;
    }
    if (!waitForGrab(view.viewport(), pageOneShown, 60)) {
        std::fprintf(stderr, "page 1 never appeared\n");
        return 1;
    }
    std::printf("first_paint %.6f\n", secondsSince(start));

    const auto scrollStart = Clock::now();
    QScrollBar* bar = view.verticalScrollBar();
    int screens = 0;
    for (int value = 0;; value += view.viewport()->height()) {
        bar->setValue(std::min(value, bar->maximum()));
        ++screens;
        if (!waitForGrab(view.viewport(), screenDrawn, 30)) {
            std::fprintf(stderr, "the screen at %d of %d was never drawn\n", bar->value(), bar->maximum());
            return 1;
        }
        if (value >= bar->maximum()) break;
    }
    std::printf("scroll_through %.6f\n", secondsSince(scrollStart));
    std::printf("screens %d\n", screens);
    std::printf("peak_kb %ld\n", peakKilobytes());
    extra();
    std::fflush(stdout);
    return 0;
}

int runOurs(int argc, char** argv, const QString& file) {
    QApplication app(argc, argv);
    platform::PDFView view;
    view.setDisplayMode(platform::PDFView::singlePageContinuous);
    view.setAutoScales(true);
    vellumokit::ZedodAZADocumentManager manager;
    return runSide(
        view,
        [&] {
            const auto start = Clock::now();
            if (!manager.read(file.toStdString())) return false;
            std::printf("read %.6f\n", secondsSince(start));
            view.setDocument(manager.document());
            return true;
        },
        [&] {
            std::printf("cache_high_water %lld\n", static_cast<long long>(view.cacheHighWater()));
            std::printf("cache_budget %lld\n", static_cast<long long>(view.cacheBudget()));
        });
}

int runPeer(int argc, char** argv, const QString& file) {
    QApplication app(argc, argv);
    QPdfView view;
    view.setPageMode(QPdfView::PageMode::MultiPage);
    view.setZoomMode(QPdfView::ZoomMode::FitToWidth);
    QPdfDocument document;
    return runSide(
        view,
        [&] {
            if (document.load(file) != QPdfDocument::Error::None) return false;
            view.setDocument(&document);
            return true;
        },
        [] {});
}

// Runs one side as a child process; its "key value" lines.
std::map<std::string, double> runChild(const QString& program, const QString& side, const QString& file) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, QStringList{side, file});
    std::map<std::string, double> figures;
    if (!process.waitForFinished(3600 * 1000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(side));
        return figures;
    }
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 2) figures[parts[0].toStdString()] = parts[1].toDouble();
    }
    return figures;
}

void report(const char* name, double ours, double peer, const char* unit) {
    std::printf("# %s: ours %.3f %s, QPdfView %.3f %s\n", name, ours, unit, peer, unit);
    std::printf("%s: %.3f\n", name, peer > 0 ? ours / peer : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--ours") == 0) return runOurs(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--peer") == 0) return runPeer(argc, argv, QString::fromLocal8Bit(argv[2]));

    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s WORKDIR [PAGES]\n", argv[0]);
        return 2;
    }
    const QDir work(QString::fromLocal8Bit(argv[1]));
    const int pageCount = argc > 2 ? std::max(10, std::atoi(argv[2])) : 1000;
    const QString input = work.filePath("input.pdf");
    {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly) || file.write(makeDocument(pageCount)) < 0) return 1;
    }
    std::printf("# %d pages, %lld bytes, view %d x %d\n", pageCount, static_cast<long long>(QFileInfo(input).size()),
                kWidth, kHeight);
    std::fflush(stdout);

    const QString self = QCoreApplication::applicationFilePath();
    auto peer = runChild(self, "--peer", input);
    auto ours = runChild(self, "--ours", input);
    if (ours.empty() || peer.empty()) return 1;
    std::printf("# screens scrolled: ours %.0f, QPdfView %.0f\n", ours["screens"], peer["screens"]);
    std::printf("# of our first paint, the manager's read took %.3f s\n", ours["read"]);
    report("first_paint", ours["first_paint"], peer["first_paint"], "s");
    report("scroll_through", ours["scroll_through"], peer["scroll_through"], "s");
    report("peak_memory", ours["peak_kb"] / 1024.0, peer["peak_kb"] / 1024.0, "MiB");
    std::printf("# cache_high_water: %.1f MiB of a %.1f MiB budget\n", ours["cache_high_water"] / 1048576.0,
                ours["cache_budget"] / 1048576.0);
    std::printf("cache_high_water: %.3f\n",
                ours["cache_budget"] > 0 ? ours["cache_high_water"] / ours["cache_budget"] : 0.0);
    return 0;
}
