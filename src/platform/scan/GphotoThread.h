#pragma once

#include "platform/scan/DeviceThread.h"

namespace platform {

// The thread that makes every libgphoto2 call of the process.
class GphotoThread {
public:
    static DeviceThread& shared();
};

}  // namespace platform
