/*
 * Turns a SANE status into an Error of the scanner domain; a status without a matching code keeps
 * SANE's number.
 */
#include "platform/scan/SaneStatus.h"

#include "platform/scan/ScanError.h"

namespace platform {

Error errorForSaneStatus(SANE_Status status, SaneCall call) {
    using namespace scanerror;
    long long code = status;
    // Switching on int admits the two status macros whose numbers may lie outside the header's
    // enum.
    switch (int(status)) {
    // Only this status depends on where it came from.
    case SANE_STATUS_DEVICE_BUSY: code = call == SaneCall::open ? kSessionOpenBusy : kScannerInUse; break;
    case SANE_STATUS_IO_ERROR: code = kCommunicationError; break;
    case SANE_STATUS_NO_DOCS: code = kFeederEmpty; break;
    case SANE_STATUS_JAMMED: code = kFeederJammed; break;
    case SANE_STATUS_CANCELLED: code = kUserCanceled; break;
    case SANE_STATUS_HW_LOCKED: code = kDeviceLocked; break;
    case SANE_STATUS_WARMING_UP: code = kDevicePreparing; break;
    default: break;
    }
    return make(kScannerDomain, code, QString::fromUtf8(sane_strstatus(status)));
}

}  // namespace platform
