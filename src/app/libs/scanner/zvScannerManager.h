#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/scan/Device.h"
#include "platform/scan/DeviceBrowserDelegate.h"

namespace platform {
class DeviceBrowser;
}

namespace vellumo {

// The process's list of scanners and cameras, kept from the device browser's
// announcements, and the one listener told of each change. Main thread only.
class zvScannerManager : public platform::DeviceBrowserDelegate {
public:
    using DeviceCallback = std::function<void(const platform::DevicePointer& device)>;

    // Made (and browsing) on first use; never released.
    static zvScannerManager& shared();

    zvScannerManager();
    ~zvScannerManager() override;

    const std::vector<platform::DevicePointer>& devices() const { return devices_; }
    platform::DeviceBrowser* deviceBrowser() const { return deviceBrowser_.get(); }

    void setOnDeviceAdded(DeviceCallback callback) { onDeviceAdded_ = std::move(callback); }
    void setOnDeviceRemoved(DeviceCallback callback) { onDeviceRemoved_ = std::move(callback); }
    const DeviceCallback& onDeviceAdded() const { return onDeviceAdded_; }
    const DeviceCallback& onDeviceRemoved() const { return onDeviceRemoved_; }

    // Nothing announces devices here, so the browser looks for them often
    // while the scanner window is shown and seldom while it is hidden.
    void setWindowShown(bool shown);

    void didAddDevice(platform::DeviceBrowser* browser, const platform::DevicePointer& device, bool moreComing) override;
    void didRemoveDevice(platform::DeviceBrowser* browser, const platform::DevicePointer& device,
                         bool moreGoing) override;
    void deviceDidChangeName(platform::DeviceBrowser* browser, const platform::DevicePointer& device) override;
    void requestsSelectDevice(platform::DeviceBrowser* browser, const platform::DevicePointer& device) override;

private:
    void startBrowser();

    std::vector<platform::DevicePointer> devices_;
    std::unique_ptr<platform::DeviceBrowser> deviceBrowser_;
    DeviceCallback onDeviceAdded_;
    DeviceCallback onDeviceRemoved_;
};

}  // namespace vellumo
