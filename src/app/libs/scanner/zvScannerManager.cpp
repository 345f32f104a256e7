/*
 * Keeps the list of devices in step with the browser's announcements and tells the listener of
 * additions and removals. The constructor starts browsing; from then on the browser calls the
 * delegate methods, which change the list first and then run the callback, so a listener that
 * reads devices() sees the new state.
 */
#include "app/libs/scanner/zvScannerManager.h"

#include <algorithm>

#include "app/libs/logging_common/Log.h"
#include "platform/scan/DeviceBrowser.h"

namespace vellumo {
namespace {

std::string nameOf(const platform::DevicePointer& device) {
    if (!device || device->name().isEmpty()) return "?";
    return device->name().toStdString();
}

// Two nulls match, a null and a device do not, and two objects match when isEqual says so.
bool equal(const platform::DevicePointer& a, const platform::DevicePointer& b) {
    return a == b || (a && b && a->isEqual(*b));
}

}  // namespace

zvScannerManager& zvScannerManager::shared() {
    static auto* manager = new zvScannerManager();
    return *manager;
}

zvScannerManager::zvScannerManager() { startBrowser(); }

zvScannerManager::~zvScannerManager() = default;

void zvScannerManager::startBrowser() {
    auto browser = std::make_unique<platform::DeviceBrowser>();
    browser->setDelegate(this);
    // Cameras and scanners, attached here or reachable over the network.
    browser->setBrowsedDeviceTypeMask(0xff03);
    // The delegate and mask are set and the browser is stored before start, so an announcement
    // made during start finds them in place.
    deviceBrowser_ = std::move(browser);
    deviceBrowser_->start();
    log().info("zvScannerManager: device browser started");
}

void zvScannerManager::setWindowShown(bool shown) { deviceBrowser_->setWindowShown(shown); }

void zvScannerManager::didAddDevice(platform::DeviceBrowser*, const platform::DevicePointer& device, bool) {
    // A device announced twice is neither listed nor reported again.
    if (std::any_of(devices_.begin(), devices_.end(), [&](const auto& known) { return equal(known, device); })) return;
    devices_.push_back(device);
    log().debug("zvScannerManager: added " + nameOf(device));
    if (onDeviceAdded_) onDeviceAdded_(device);
}

void zvScannerManager::didRemoveDevice(platform::DeviceBrowser*, const platform::DevicePointer& device, bool) {
    // Removal is reported even when the device was not in the list, so the listener must cope with
    // an unknown one.
    std::erase_if(devices_, [&](const auto& known) { return equal(known, device); });
    log().debug("zvScannerManager: removed " + nameOf(device));
    if (onDeviceRemoved_) onDeviceRemoved_(device);
}

void zvScannerManager::deviceDidChangeName(platform::DeviceBrowser*, const platform::DevicePointer& device) {
    log().debug("zvScannerManager: device changed name " + nameOf(device));
}

void zvScannerManager::requestsSelectDevice(platform::DeviceBrowser*, const platform::DevicePointer& device) {
    log().debug("zvScannerManager: requestsSelect " + nameOf(device));
}

}  // namespace vellumo
