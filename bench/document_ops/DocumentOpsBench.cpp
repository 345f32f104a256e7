// The document manager's page operations on a generated PDF (1,000 pages by
// default) against the qpdf command doing the same edits, in the same run:
//   open            read the file, list the pages  qpdf --show-pages (reads the page tree
//                   with their metas and sizes       and lists each page's objects)
//   open (count)    the same                       qpdf --show-npages, for comparison with
//                                                  earlier figures: it prints the root's
//                                                  /Count and reads no page at all
//   rotate 100      pages 1-100 right              qpdf --rotate=+90:1-100
//   delete 100      pages 901-1000                 qpdf --pages . 1-900 --
//   move 100        pages 1-100 to the end         qpdf --pages . 101-z,1-100 --
//   thumbnails 20   pages 1-20 in 296 x 296        pdftoppm -scale-to 296 (qpdf renders nothing)
//   write           the document to a file         qpdf in out
//   total           all edits and the write        one qpdf command doing them all
// Each qpdf step reads the file as it stood before the step and writes the
// result, so its figure includes a read and a write; ours are the calls alone.
// The qpdf commands that write generate object streams, as our writes do.
// Each round runs ours and then the peers; the figures are the medians of the
// rounds (3rd argument, 5 by default). Prints "name: ratio" lines (ours / peer)
// with the raw figures as comments, and the peak memory of this process and
// of the qpdf command doing everything. DOCUMENT_OPS_OURS_ONLY=1 skips the peers (for profiling).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "kits/vellumokit/render/PDFPageRenderer.h"
#include "kits/vellumokit/export/SmartPageImage.h"
#include "kits/vellumokit/document/ZedodAZADocumentManager.h"
#include "support/PdfFixtures.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The peers' peak memory, in kilobytes, as GNU time reports it (our own
// getrusage cannot tell: a child's figure starts from the forking process).
long peerPeakKilobytes = 0;

// Timed runs start the peer itself; a run through /usr/bin/time (one more
// program started) only tells its memory.
double runPeer(const QString& program, const QStringList& arguments, bool memory = false) {
    const bool measured = memory && QFileInfo::exists("/usr/bin/time");
    const auto start = Clock::now();
    QProcess process;
    if (measured) {
        process.start("/usr/bin/time", QStringList{"-f", "peak-kb %M", program} + arguments);
    } else {
        process.start(program, arguments);
    }
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit ||
        (process.exitCode() != 0 && process.exitCode() != 3)) {  // qpdf: 3 is success with warnings
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        std::exit(1);
    }
    const double seconds = secondsSince(start);
    const QList<QByteArray> lines = process.readAllStandardError().trimmed().split('\n');
    if (measured && !lines.isEmpty() && lines.last().startsWith("peak-kb ")) {
        peerPeakKilobytes = std::max(peerPeakKilobytes, lines.last().mid(8).toLong());
    }
    return seconds;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void report(const char* name, const std::vector<double>& ours, const std::vector<double>& peer, const char* peerName) {
    const double a = median(ours), b = median(peer);
    std::printf("# %s: ours %.4f s, %s %.4f s (medians of %zu)\n", name, a, peerName, b, ours.size());
    std::printf("%s: %.3f\n", name, b > 0 ? a / b : 0.0);
}

struct Figures {
    std::vector<double> open, count, rotate, remove, move, render, write, total;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s WORKDIR [PAGES]\n", argv[0]);
        return 2;
    }
    const QDir work(QString::fromLocal8Bit(argv[1]));
    const int pageCount = argc > 2 ? std::max(300, std::atoi(argv[2])) : 1000;
    const int edited = 100;
    const QString input = work.filePath("input.pdf");
    {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly) || file.write(testsupport::makeNumberedPdf(pageCount)) < 0) return 1;
    }
    std::printf("# %d pages, %lld bytes\n", pageCount, static_cast<long long>(QFileInfo(input).size()));

    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const bool oursOnly = qEnvironmentVariableIntValue("DOCUMENT_OPS_OURS_ONLY") == 1;
    Figures ours, peer;
    for (int round = 0; round < rounds; ++round) {
        // Ours. Open ends when the page list can be shown: every page's meta
        // (its id and whether it shows text) and its displayed size.
        vellumokit::ZedodAZADocumentManager manager;
        auto start = Clock::now();
        if (!manager.read(input.toStdString())) {
            std::fprintf(stderr, "our read failed\n");
            return 1;
        }
        {
            const auto metas = manager.pageMetas();
            const auto opened = manager.document();
            double area = 0;
            for (int i = 0; i < opened->pageCount(); ++i) {
                const QSizeF size = opened->page(i)->displaySize();
                area += size.width() * size.height();
            }
            if (static_cast<int>(metas.size()) != pageCount || area <= 0 || !metas.front().pageFlag) {
                std::fprintf(stderr, "our page list is not the expected one\n");
                return 1;
            }
        }
        const double open = secondsSince(start);

        start = Clock::now();
        for (int i = 0; i < edited; ++i) manager.rotate(i, false);
        const double rotate = secondsSince(start);

        start = Clock::now();
        for (int i = 0; i < edited; ++i) manager.deletePage(pageCount - edited);
        const double remove = secondsSince(start);

        start = Clock::now();
        std::vector<std::int64_t> first;
        for (int i = 0; i < edited; ++i) first.push_back(i);
        manager.move(first, pageCount - edited);
        const double move = secondsSince(start);

        start = Clock::now();
        auto snapshot = manager.document();
        int thumbnails = 0;
        for (int i = 0; i < 20; ++i) {
            if (vellumokit::smartPageThumbnail(*snapshot->page(i), QSize(296, 296))) ++thumbnails;
        }
        const double render = secondsSince(start);

        const QString output = work.filePath("ours.pdf");
        start = Clock::now();
        auto bytes = manager.data();
        QSaveFile file(output);
        if (!bytes || !file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit()) {
            std::fprintf(stderr, "our write failed\n");
            return 1;
        }
        const double write = secondsSince(start);
        QCoreApplication::sendPostedEvents();

        // The same result, checked: 900 pages, the moved pages last and turned.
        auto written = vellumokit::PDFPageRenderer::fromData(*bytes);
        const int expectedCount = pageCount - edited;
        if (!written || written->pageCount() != expectedCount || thumbnails != 20 ||
            !written->text(0).contains(QString("Page %1").arg(edited + 1)) ||
            !written->text(expectedCount - 1).contains(QString("Page %1").arg(edited)) ||
            written->pagePointSize(expectedCount - 1) != QSizeF(842, 595)) {
            std::fprintf(stderr, "our result is not the expected document\n");
            return 1;
        }
        ours.open.push_back(open);
        ours.rotate.push_back(rotate);
        ours.remove.push_back(remove);
        ours.move.push_back(move);
        ours.render.push_back(render);
        ours.write.push_back(write);
        ours.total.push_back(open + rotate + remove + move + write);
        if (oursOnly) continue;

        // qpdf, step by step on the file as it stood, then all at once.
        const QString s1 = work.filePath("s1.pdf"), s2 = work.filePath("s2.pdf"), s3 = work.filePath("s3.pdf");
        const QString keep = QString("1-%1").arg(pageCount - edited);
        const QString range = QString("1-%1").arg(edited);
        const QString streams = "--object-streams=generate";
        peer.open.push_back(runPeer("qpdf", {"--show-pages", input}));
        peer.count.push_back(runPeer("qpdf", {"--show-npages", input}));
        peer.rotate.push_back(runPeer("qpdf", {input, streams, "--rotate=+90:" + range, s1}));
        peer.remove.push_back(runPeer("qpdf", {s1, streams, "--pages", ".", keep, "--", s2}));
        peer.move.push_back(
            runPeer("qpdf", {s2, streams, "--pages", ".", QString("%1-z,%2").arg(edited + 1).arg(range), "--", s3}));
        peer.write.push_back(runPeer("qpdf", {s3, streams, work.filePath("rewritten.pdf")}));
        peer.render.push_back(runPeer("pdftoppm", {"-scale-to", "296", "-f", "1", "-l", "20", "-png", s3,
                                                   work.filePath("thumb")}));
        const int movedFrom = pageCount - 2 * edited + 1;
        peer.total.push_back(runPeer(
            "qpdf", {input, streams, "--pages", ".",
                     QString("%1-%2,%3").arg(edited + 1).arg(pageCount - edited).arg(range), "--",
                     QString("--rotate=+90:%1-%2").arg(movedFrom).arg(pageCount - edited), work.filePath("qpdf.pdf")}));
    }

    if (!oursOnly) {
        const int movedFrom = pageCount - 2 * edited + 1;
        runPeer("qpdf",
                {input, "--object-streams=generate", "--pages", ".",
                 QString("%1-%2,1-%3").arg(edited + 1).arg(pageCount - edited).arg(edited), "--",
                 QString("--rotate=+90:%1-%2").arg(movedFrom).arg(pageCount - edited), work.filePath("qpdf.pdf")},
                true);
    }

    report("open", ours.open, peer.open, "qpdf --show-pages");
    report("open_vs_page_count", ours.open, peer.count, "qpdf --show-npages");
    report("rotate_100", ours.rotate, peer.rotate, "qpdf");
    report("delete_100", ours.remove, peer.remove, "qpdf");
    report("move_100", ours.move, peer.move, "qpdf");
    report("thumbnails_20", ours.render, peer.render, "pdftoppm");
    report("write", ours.write, peer.write, "qpdf");
    report("total_edits_and_write", ours.total, peer.total, "qpdf");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("# peak memory: ours %.1f MB", usage.ru_maxrss / 1024.0);
    if (peerPeakKilobytes > 0) std::printf(", the qpdf command doing everything %.1f MB", peerPeakKilobytes / 1024.0);
    std::printf("\n");
    return 0;
}
