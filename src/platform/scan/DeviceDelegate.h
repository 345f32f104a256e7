#pragma once

#include <optional>

#include "platform/core/Error.h"

namespace platform {

class Device;

// Told about a device's sessions, on the main thread.
class DeviceDelegate {
public:
    virtual ~DeviceDelegate() = default;
    virtual void didOpenSessionWithError(Device* device, const std::optional<Error>& error) = 0;
    virtual void didCloseSessionWithError(Device* device, const std::optional<Error>& error) = 0;
    virtual void didRemoveDevice(Device* device) = 0;
};

}  // namespace platform
