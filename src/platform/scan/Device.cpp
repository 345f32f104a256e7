/*
 * Holds what scanners and cameras share: identity, icon, and the reporting of session results to
 * both signal listeners and the delegate.
 */
#include "platform/scan/Device.h"

#include <QIcon>

#include "platform/scan/DeviceDelegate.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, hence this function outside it.
static void initScanIcons() { Q_INIT_RESOURCE(vellumo_scan_icons); }

namespace platform {

Device::Device(QString identifier, QString name, unsigned type)
    : identifier_(std::move(identifier)), name_(std::move(name)), type_(type) {
    initScanIcons();
}

Device::~Device() = default;

QImage Device::icon() const {
    const QString path = isScanner() ? QStringLiteral(":/scan/scanner.svg") : QStringLiteral(":/scan/camera.svg");
    return QIcon(path).pixmap(64, 64).toImage();
}

void Device::finishOpening(const std::optional<Error>& error) {
    // Set before anyone is told, so listeners already see the new state in hasOpenSession().
    sessionOpen_ = !error.has_value();
    emit sessionOpened(error);
    if (delegate_ != nullptr) delegate_->didOpenSessionWithError(this, error);
}

void Device::finishClosing(const std::optional<Error>& error) {
    sessionOpen_ = false;
    emit sessionClosed(error);
    if (delegate_ != nullptr) delegate_->didCloseSessionWithError(this, error);
}

}  // namespace platform
