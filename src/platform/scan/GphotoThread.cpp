/*
 * Creates the single libgphoto2 thread on first use and shares it.
 */
#include "platform/scan/GphotoThread.h"

namespace platform {

DeviceThread& GphotoThread::shared() {
    static DeviceThread thread;
    return thread;
}

}  // namespace platform
