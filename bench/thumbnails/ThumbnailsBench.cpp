// The thumbnail sidebar of a document window on a generated PDF (1,000 pages
// by default), in the same run as its peers:
//   first_screen      from the list's first display to every visible row
//                     showing its image, against pdftoppm -scale-to 296
//                     rendering the same pages
//   cache_high_water  the list's largest cache after scrolling through every
//                     row (waiting at each screen until its rows show their
//                     images), against its budget
//   peak_memory       VmHWM of our process after that scroll (the run script
//                     sets it against pdfarranger's on the same file)
// Prints "name: ratio" lines with the raw figures as comments.
//   bench_thumbnails WORKDIR [PAGES]    writes the PDF, runs ours and pdftoppm
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <chrono>
#include <cstdio>
#include <memory>

#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/main_controller/MainViewController.h"
#include "app/main_window/Window.h"
#include "app/pdf_and_thumbnails/SmartThumbnail.h"
#include "app/pdf_and_thumbnails/SmartThumbnailList.h"
#include "app/pdf_and_thumbnails/SmartThumbnailListModel.h"
#include "app/pdf_and_thumbnails/SmartThumbnailTableView.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "kits/vellumokit/document/ZedodAZADocumentManager.h"
#include "support/PdfFixtures.h"

namespace {

long peakKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

std::vector<int> visibleRows(const vellumo::SmartThumbnailList& list) {
    std::vector<int> rows;
    auto* table = list.tableView();
    const QRect shown = table->viewport()->rect();
    const QModelIndex first = table->indexAt(QPoint(10, 0));
    for (int row = first.isValid() ? first.row() : 0; row < list.model()->rowCount(); ++row) {
        const QRect rect = table->visualRect(list.model()->index(row));
        if (rect.top() > shown.bottom()) break;
        if (rect.intersects(shown) && !list.model()->isFooter(row)) rows.push_back(row);
    }
    return rows;
}

// Spins until every shown row has its image.
bool waitForShownImages(vellumo::SmartThumbnailList& list) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 120000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        bool done = true;
        for (int row : visibleRows(list)) {
            if (!list.model()->hasObjectValue(row) || list.model()->objectValue(row)->isPlaceholder()) {
                done = false;
                break;
            }
        }
        if (done) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_thumbnails WORKDIR [PAGES]\n");
        return 2;
    }
    const QString work = QString::fromLocal8Bit(argv[1]);
    const int pages = argc > 2 ? std::atoi(argv[2]) : 1000;
    QDir().mkpath(work);
    const QString file = work + QStringLiteral("/pages.pdf");
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(testsupport::makeNumberedPdf(pages)) < 0) return 1;
    }

    vellumo::UserDefaultsVellumo::shared().setBool(vellumokit::SidebarVisible, true);
    auto manager = std::make_shared<vellumokit::ZedodAZADocumentManager>();
    if (!manager->read(std::filesystem::path(file.toStdString()))) return 1;
    auto controller = std::make_unique<vellumo::MainViewController>(manager);
    auto window = std::make_unique<vellumo::Window>();
    window->resize(1000, 900);
    window->setContentViewController(controller.get());

    QElapsedTimer first;
    first.start();
    window->show();
    vellumo::SmartThumbnailList& list = *controller->pdfTumbnailController();
    if (!waitForShownImages(list)) return 1;
    const double ours = first.nsecsElapsed() / 1e9;
    const int shown = int(visibleRows(list).size());

    // The peer renders the same first pages at the same size.
    QElapsedTimer peerTimer;
    peerTimer.start();
    QProcess peer;
    peer.start(QStringLiteral("pdftoppm"), {QStringLiteral("-scale-to"), QStringLiteral("296"), QStringLiteral("-f"),
                                            QStringLiteral("1"), QStringLiteral("-l"), QString::number(shown),
                                            QStringLiteral("-png"), file, work + QStringLiteral("/peer")});
    const bool peerRan = peer.waitForFinished(120000) && peer.exitCode() == 0;
    const double theirs = peerTimer.nsecsElapsed() / 1e9;

    // Every row once, a screen at a time.
    QScrollBar* bar = list.tableView()->verticalScrollBar();
    QElapsedTimer scroll;
    scroll.start();
    while (true) {
        if (!waitForShownImages(list)) return 1;
        if (bar->value() >= bar->maximum()) break;
        bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
    }
    const double scrolled = scroll.nsecsElapsed() / 1e9;
    const auto& cache = list.thumbnailCache();

    std::printf("# %d pages, %d rows on the first screen\n", pages, shown);
    std::printf("# first screen: ours %.3f s, pdftoppm %.3f s%s\n", ours, theirs, peerRan ? "" : " (failed)");
    if (peerRan) std::printf("first_screen: %.3f\n", ours / theirs);
    std::printf("# scroll through every row: %.3f s; cache %zu images, high water %lld bytes of %lld\n", scrolled,
                cache.count(), static_cast<long long>(cache.highWaterBytes()),
                static_cast<long long>(cache.maxBytes()));
    std::printf("cache_high_water: %.3f\n", double(cache.highWaterBytes()) / double(cache.maxBytes()));
    std::printf("peak_memory_kb: %ld\n", peakKilobytes());
    std::fflush(stdout);

    controller->tasks().waitUntilAllOperationsAreFinished();
    window->setContentViewController(nullptr);
    controller.reset();
    window.reset();
    return 0;
}
