/*
 * Builds the scanner window around a single view controller and ties that controller's work to the
 * window being shown and closed. setUp comes first: it forces the window to load, which creates
 * the view controller, and then passes the delegate on. Showing a hidden window tells the view
 * controller it will appear, and closing tells it that it will disappear. A close during a busy
 * scan needs the user's consent.
 */
#include "app/libs/scanner/zvScannerWindowController.h"

#include <QMessageBox>
#include <QPushButton>

#include "app/libs/scanner/ShowModalAlert.h"
#include "app/libs/scanner/zvCGImageRefToNSImageTransformer.h"
#include "app/libs/scanner/zvScannerViewController.h"
#include "platform/core/LocalizedString.h"
#include "platform/scan/ScannerDevice.h"
#include "platform/scan/ScannerDeviceView.h"
#include "platform/ui/Window.h"

namespace vellumo {
namespace {

// Shared by every instance and not reset here, so a second window controller's setUp skips the
// registration.
bool transformerRegistered = false;

}  // namespace

zvScannerWindowController::zvScannerWindowController(QObject* parent) : platform::WindowController(parent) {}

zvScannerWindowController::~zvScannerWindowController() = default;

bool zvScannerWindowController::isTransformerRegistered() { return transformerRegistered; }

platform::Window* zvScannerWindowController::loadWindow() {
    auto* window = new platform::Window;
    window->setWindowTitle(platform::lc(QStringLiteral("scanner.window.title")));
    window->resize(760, 520);
    window->setMinimumSize(640, 440);
    scanViewController_ = new zvScannerViewController(this);
    setContentViewController(scanViewController_);
    window->setContentViewController(scanViewController_);
    return window;
}

void zvScannerWindowController::setUp(zvScannerDelegate* delegate) {
    if (!transformerRegistered) {
        transformerRegistered = true;
        platform::ValueTransformer::setValueTransformer(std::make_shared<zvCGImageRefToNSImageTransformer>(),
                                                        QString::fromLatin1(zvCGImageRefToNSImageTransformer::kName));
    }
    // Called for its side effect: scanViewController_ is assigned in loadWindow, so without a
    // loaded window the delegate would be dropped silently.
    window();
    if (scanViewController_) scanViewController_->setDelegate(delegate);
}

void zvScannerWindowController::showWindow(QObject* sender) {
    platform::Window* shown = window();
    // Visibility is tested before the base class shows the window; calling this again on a visible
    // window therefore doesn't repeat scannerWillAppear.
    if (shown == nullptr || !shown->isVisible()) {
        if (scanViewController_) scanViewController_->scannerWillAppear();
    }
    platform::WindowController::showWindow(sender);
}

bool zvScannerWindowController::windowShouldClose() {
    // When idle, or before the content exists, the window closes without asking.
    if (!scanViewController_ || !scanViewController_->busy()) return true;
    QMessageBox alert(window());
    alert.setIcon(QMessageBox::Warning);
    alert.setWindowModality(Qt::ApplicationModal);
    alert.setText(platform::lc(QStringLiteral("scanner.busy.title")));
    alert.setInformativeText(platform::lc(QStringLiteral("scanner.busy.message")));
    QPushButton* ok = alert.addButton(platform::lc(QStringLiteral("OK")), QMessageBox::AcceptRole);
    alert.addButton(platform::lc(QStringLiteral("Cancel")), QMessageBox::RejectRole);
    alert.setDefaultButton(ok);
    // Any result but the OK button, Cancel included, keeps the window open and the scan running.
    if (runScannerAlert(alert) != ok) return false;
    if (platform::ScannerDeviceView* view = scanViewController_->scannerDeviceView()) {
        // There may be no selected device, in which case the close goes ahead with nothing to
        // cancel.
        if (const auto& device = view->scannerDevice()) device->cancelScan();
    }
    return true;
}

void zvScannerWindowController::windowWillClose() {
    if (scanViewController_) scanViewController_->scannerWillDisappear();
}

}  // namespace vellumo
