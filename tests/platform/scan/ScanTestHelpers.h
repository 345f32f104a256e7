/*
 * Opens a virtual scanner and gathers what its scans deliver, so that a test can wait on a plain
 * flag and then look at the results. openTestScanner restarts SANE and runs the event loop until
 * the session is open. watchScan has to be called before the scan is requested; the ScanOutcome it
 * returns is shared with the connected slots and fills up while the event loop runs.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "platform/scan/SaneThread.h"
#include "platform/scan/ScannerDevice.h"
#include "support/EventLoop.h"
#include "platform/scan/SaneTestConfig.h"

namespace testsupport {

// What one scan delivered.
struct ScanOutcome {
    std::vector<QByteArray> pages;  // PNG data, read from the file for file-based scans
    std::vector<QString> paths;
    // Kept apart from error, because a scan that succeeds also completes, with no error set.
    bool finished = false;
    std::optional<platform::Error> error;
};

// test:0 (or another test device) with an open session.
inline std::shared_ptr<platform::ScannerDevice> openTestScanner(const QString& name = QStringLiteral("test:0")) {
    // Called for its side effect: the first use writes the configuration and sets SANE_CONFIG_DIR,
    // which must happen before SANE is started below.
    SaneTestConfig::shared();
    // The test backend keeps option values until SANE starts again; each
    // test starts from the defaults.
    platform::SaneThread::shared().sync([] { platform::SaneThread::shared().reinitialise(); });
    auto device = std::make_shared<platform::ScannerDevice>(name, QStringLiteral("Noname"),
                                                            QStringLiteral("frontend-tester"),
                                                            QStringLiteral("virtual device"));
    device->requestOpenSession();
    // The session opens asynchronously. After ten seconds without one the result is null, which
    // callers have to check.
    if (!spinUntil([&] { return device->hasOpenSession(); }, std::chrono::milliseconds(10000))) return nullptr;
    return device;
}

inline std::shared_ptr<ScanOutcome> watchScan(platform::ScannerDevice& device) {
    auto outcome = std::make_shared<ScanOutcome>();
    // The slots hold the outcome by shared pointer, so it stays valid for as long as the device is
    // connected, even if the caller drops it.
    QObject::connect(&device, &platform::ScannerDevice::didScanToURL, &device,
                     [outcome](const QString& path, const QByteArray& data) {
                         // An empty path means that the page came in memory. Otherwise it is read
                         // back from its file, so pages holds PNG bytes either way.
                         if (path.isEmpty()) {
                             outcome->pages.push_back(data);
                             return;
                         }
                         outcome->paths.push_back(path);
                         QFile file(path);
                         file.open(QIODevice::ReadOnly);
                         outcome->pages.push_back(file.readAll());
                     });
    QObject::connect(&device, &platform::ScannerDevice::didCompleteScanWithError, &device,
                     [outcome](const std::optional<platform::Error>& error) {
                         outcome->finished = true;
                         outcome->error = error;
                     });
    return outcome;
}

inline double dpiOf(const QImage& image) { return image.dotsPerMeterX() * 0.0254; }

}  // namespace testsupport
