// Ten 300-dpi A4 colour pages from the SANE test backend's document feeder:
// through the whole scanner path (SANE thread, PNG pages, the scanner view
// handing each on as PNG data) against scanimage --batch writing PNG files,
// in the same run. Prints pages per second of each and "scan: <ratio>".
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <cstdlib>

#include "app/libs/scanner/zvScannerDelegate.h"
#include "app/libs/scanner/zvScannerManager.h"
#include "app/libs/scanner/zvScannerViewController.h"
#include "app/libs/scanner/zvScannerWindowController.h"
#include "platform/core/UserDefaults.h"
#include "platform/scan/DeviceBrowser.h"
#include "platform/scan/ScannerDevice.h"
#include "platform/scan/ScannerDeviceView.h"
#include "platform/ui/ArrayController.h"

namespace {

// Neither scanner is told this number, so the feeder has to supply it. It ends the wait for our
// pages and decides the exit status.
constexpr int kPages = 10;

class CountingDelegate : public vellumo::zvScannerDelegate {
public:
    // One call counts as one page, whatever its size. The PNG data is not kept, so storing it adds
    // nothing to our time.
    void handleScanData(const QByteArray& data) override {
        ++pages;
        bytes += data.size();
    }
    int pages = 0;
    qint64 bytes = 0;
};

// Runs this thread's event loop between tests, so that queued signals and timers the condition
// depends on can arrive. The condition is tested before the clock: if it already holds, the call
// returns at once without handling an event.
bool spinUntil(const std::function<bool()>& condition, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // With no events pending, processEvents returns immediately, so without this sleep the
        // loop would keep a core busy during the scan it is timing.
        QThread::msleep(1);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_scan WORK_FOLDER\n");
        return 2;
    }
    const QString work = QString::fromLocal8Bit(argv[1]);
    const QString sane = work + QStringLiteral("/sane");
    QDir().mkpath(sane);
    QFile dll(sane + QStringLiteral("/dll.conf"));
    dll.open(QIODevice::WriteOnly);
    // SANE loads the backends named here, so with only "test" listed no real scanner is probed.
    dll.write("test\n");
    dll.close();
    QFile conf(sane + QStringLiteral("/test.conf"));
    conf.open(QIODevice::WriteOnly);
    conf.write("number_of_devices 1\ngeometry_max 300.0\ntest-picture \"Color pattern\"\n");
    conf.close();
    // Has to come before SANE starts, since it looks up its configuration folder then. scanimage
    // inherits the variable, so both sides use the same test device.
    setenv("SANE_CONFIG_DIR", sane.toUtf8().constData(), 1);
    QApplication app(argc, argv);

    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setInteger("IK_ScanResolution", 300);
    defaults.setInteger("IK_ScannerDocumentType", 1);
    auto* browser = vellumo::zvScannerManager::shared().deviceBrowser();
    browser->setAutomaticRescans(false);
    browser->setCameraAutodetect(false);
    spinUntil([&] { return !browser->isRescanning() && !vellumo::zvScannerManager::shared().devices().empty(); }, 20000);

    // Declared before the controller that holds its address, so it is destroyed after it.
    CountingDelegate delegate;
    vellumo::zvScannerWindowController controller;
    controller.setUp(&delegate);
    controller.showWindow(nullptr);
    auto& view = *controller.scanViewController();
    view.arrayController()->setSelectionIndex(0);
    auto* panel = view.scannerDeviceView();
    // The device is tested first because the panel may not have one yet. The pop-ups are looked up
    // only once the session is open.
    if (!spinUntil([&] { return panel->scannerDevice() && panel->scannerDevice()->hasOpenSession(); }, 20000)) {
        std::fprintf(stderr, "test:0 did not open\n");
        return 1;
    }
    auto* source = panel->findChild<QComboBox*>(QStringLiteral("sourcePopUp"));
    source->setCurrentIndex(source->findText(QStringLiteral("Automatic Document Feeder")));
    auto* mode = panel->findChild<QComboBox*>(QStringLiteral("modePopUp"));
    mode->setCurrentIndex(mode->findText(QStringLiteral("Color")));

    // Started with the device open and its options chosen, so our time runs from the scan request
    // to the last page delivered.
    QElapsedTimer ours;
    ours.start();
    panel->scan();
    spinUntil([&] { return !view.busy(); }, 600000);
    // Keeps events running for pages not yet handed over; if all have arrived it adds no time.
    spinUntil([&] { return delegate.pages >= kPages; }, 10000);
    const double ourSeconds = ours.nsecsElapsed() / 1e9;

    QProcess scanimage;
    scanimage.setWorkingDirectory(work);
    QElapsedTimer peer;
    // Started before the process, so launching scanimage and opening the device count in its time.
    peer.start();
    scanimage.start(QStringLiteral("scanimage"),
                    {QStringLiteral("-d"), QStringLiteral("test:0"), QStringLiteral("--source"),
                     QStringLiteral("Automatic Document Feeder"), QStringLiteral("--mode"), QStringLiteral("Color"),
                     QStringLiteral("--resolution"), QStringLiteral("300"), QStringLiteral("--test-picture"),
                     QStringLiteral("Color pattern"), QStringLiteral("-x"), QStringLiteral("210"), QStringLiteral("-y"),
                     QStringLiteral("297"), QStringLiteral("--format=png"),
                     QStringLiteral("--batch=") + work + QStringLiteral("/peer-%d.png")});
    scanimage.waitForFinished(600000);
    const double peerSeconds = peer.nsecsElapsed() / 1e9;
    const int peerPages = int(QDir(work).entryList({QStringLiteral("peer-*.png")}, QDir::Files).size());

    std::printf("vellumo: %d pages in %.2f s (%.2f pages/s, %lld PNG bytes)\n", delegate.pages, ourSeconds,
                delegate.pages / ourSeconds, static_cast<long long>(delegate.bytes));
    std::printf("scanimage: %d pages in %.2f s (%.2f pages/s)\n", peerPages, peerSeconds, peerPages / peerSeconds);
    // Above 1 means ours is faster: 10 pages in 5 s against 10 in 8 s is 2.00 / 1.25, printed as
    // 1.60.
    std::printf("scan: %.2f\n", (delegate.pages / ourSeconds) / (peerPages / peerSeconds));
    // Speed does not affect the status; a missing or extra page on either side gives 1.
    return delegate.pages == kPages && peerPages == kPages ? 0 : 1;
}
