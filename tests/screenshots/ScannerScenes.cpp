// The scanner window with SANE's test scanners and a folder served as a
// camera: the scan panel of test:0, and the camera's pictures.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdlib>

#include "Scenes.h"
#include "app/libs/scanner/zvScannerDelegate.h"
#include "app/libs/scanner/zvScannerManager.h"
#include "app/libs/scanner/zvScannerViewController.h"
#include "app/libs/scanner/zvScannerWindowController.h"
#include "platform/scan/CameraDeviceView.h"
#include "platform/scan/DeviceBrowser.h"
#include "platform/scan/ScannerDevice.h"
#include "platform/scan/ScannerDeviceView.h"
#include "platform/ui/ArrayController.h"
#include "platform/ui/Window.h"

namespace screenshots {
namespace {

// Shows one scanner window twice, first with a scanner selected and then with a folder that acts
// as a camera. Both scenes share a single window controller, built on first use: the SANE
// configuration and the pictures are written, the folder is added as a camera, and a full device
// scan is awaited before the window exists. Each scene then picks the first row of its kind and
// waits for that device's view to be ready. This delegate drops the scan data, as the scenes only
// need the window's looks.
class DiscardingDelegate : public vellumo::zvScannerDelegate {
public:
    void handleScanData(const QByteArray&) override {}
};

// SANE's test backend only, from a private configuration, and a camera
// folder with a few pictures. SANE reads its configuration's place once, so
// this runs before the scanner window first starts SANE.
const QString& cameraFolder() {
    // Both folders are static because SANE and the camera go on reading from them after this
    // function returns.
    static QTemporaryDir sane;
    static QTemporaryDir camera;
    static bool made = false;
    if (!made) {
        made = true;
        QFile dll(sane.filePath(QStringLiteral("dll.conf")));
        dll.open(QIODevice::WriteOnly);
        dll.write("test\n");
        QFile conf(sane.filePath(QStringLiteral("test.conf")));
        conf.open(QIODevice::WriteOnly);
        conf.write("number_of_devices 2\ngeometry_max 300.0\n");
        // A value already in the environment wins, and the private configuration is then not used.
        // Both configuration files are closed when this block ends, so they are complete before
        // SANE can read them.
        if (std::getenv("SANE_CONFIG_DIR") == nullptr) setenv("SANE_CONFIG_DIR", sane.path().toUtf8().constData(), 1);
        const QColor colours[] = {QColor(0x2f, 0x6f, 0xb5), QColor(0xe0, 0x8a, 0x2c), QColor(0x4c, 0xa3, 0x5a),
                                  QColor(0x9b, 0x59, 0xb6)};
        for (int i = 0; i < 4; ++i) {
            QImage picture(640, 480, QImage::Format_RGB32);
            picture.fill(colours[i]);
            QPainter painter(&picture);
            painter.setPen(QPen(Qt::white, 12));
            // The horizontal radius grows by 20 a picture: 120, 140, 160, 180. The widest ellipse
            // ends at x = 320 + 180 = 500, well inside the 640 pixels, so the pictures differ in
            // shape as well as colour.
            painter.drawEllipse(QPoint(320, 240), 120 + 20 * i, 120);
            // Painting has to end before the image is saved, while the painter is still in scope.
            painter.end();
            picture.save(camera.filePath(QStringLiteral("IMG_%1.jpg").arg(1001 + i)), "JPEG");
        }
    }
    static const QString path = camera.path();
    return path;
}

vellumo::zvScannerWindowController* scannerWindow() {
    static DiscardingDelegate delegate;
    static vellumo::zvScannerWindowController* controller = nullptr;
    if (controller == nullptr) {
        // Comes before the first use of the device browser, so that the environment variable is
        // set by then.
        const QString folder = cameraFolder();
        auto* browser = vellumo::zvScannerManager::shared().deviceBrowser();
        // Keeps cameras plugged into the machine out of the list, so the camera row is the folder
        // added next.
        browser->setCameraAutodetect(false);
        browser->addCamera(QStringLiteral("Directory Browse"), QStringLiteral("disk:") + folder);
        // Lets a scan already under way finish first; its end could otherwise be taken for the end
        // of the one started below.
        waitUntil([&] { return !browser->isRescanning(); });
        bool found = false;
        QObject::connect(browser, &platform::DeviceBrowser::rescanFinished, [&found] { found = true; });
        browser->rescan();
        waitUntil([&] { return found; });
        controller = new vellumo::zvScannerWindowController;
        controller->setUp(&delegate);
    }
    return controller;
}

int rowOf(vellumo::zvScannerViewController& view, bool camera) {
    const auto& objects = view.arrayController()->arrangedObjects();
    for (int row = 0; row < objects.size(); ++row) {
        const auto device = objects[row].value<platform::DevicePointer>();
        // Rows without a device are skipped. With two scanners in rows 0 and 1 and the camera in
        // row 2, asking for a camera gives 2 and asking for a scanner gives 0; -1 means there is
        // none.
        if (device && device->isCamera() == camera) return row;
    }
    return -1;
}

QWidget* showScanner() {
    auto* controller = scannerWindow();
    controller->showWindow(nullptr);
    auto& view = *controller->scanViewController();
    const int row = rowOf(view, false);
    if (row < 0) return nullptr;
    view.arrayController()->setSelectionIndex(row);
    // The scan panel depends on an open session, which is set up while the event loop runs.
    waitUntil([&] {
        const auto& device = view.scannerDeviceView()->scannerDevice();
        return device && device->hasOpenSession();
    });
    waitFor(500);
    return controller->window();
}

QWidget* showCamera() {
    auto* controller = scannerWindow();
    controller->showWindow(nullptr);
    auto& view = *controller->scanViewController();
    const int row = rowOf(view, true);
    if (row < 0) return nullptr;
    view.arrayController()->setSelectionIndex(row);
    // Four is the number of pictures written by cameraFolder(); change both together.
    waitUntil([&] { return view.cameraDeviceView()->pictureCount() == 4; });
    waitFor(500);
    return controller->window();
}

const SceneRegistration scanner(QStringLiteral("scanner"), showScanner);
const SceneRegistration scannerCamera(QStringLiteral("scanner-camera"), showCamera);

}  // namespace
}  // namespace screenshots
