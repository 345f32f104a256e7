/*
 * Callback interface through which a browser reports devices that came, went or changed their
 * name.
 */
#pragma once

#include "platform/scan/Device.h"

namespace platform {

class DeviceBrowser;

// Told on the main thread what the browser found.
class DeviceBrowserDelegate {
public:
    virtual ~DeviceBrowserDelegate() = default;
    virtual void didAddDevice(DeviceBrowser* browser, const DevicePointer& device, bool moreComing) = 0;
    // Comes after the device has left devices() and before its own delegate hears of it.
    virtual void didRemoveDevice(DeviceBrowser* browser, const DevicePointer& device, bool moreGoing) = 0;
    virtual void deviceDidChangeName(DeviceBrowser* browser, const DevicePointer& device) = 0;
    virtual void requestsSelectDevice(DeviceBrowser* browser, const DevicePointer& device) = 0;
};

}  // namespace platform
