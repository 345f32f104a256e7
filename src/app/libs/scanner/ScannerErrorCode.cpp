/*
 * Turns raw device error numbers into enum cases, names them for the log, and sorts out which ones
 * stay silent and which call for a reconnect.
 */
#include "app/libs/scanner/ScannerErrorCode.h"

namespace vellumo {

std::optional<ScannerErrorCode> scannerErrorCode(long long code) {
    // The cast is reached only for numbers that have an enumerator: -9924 becomes userCanceled,
    // -9926 gives none. A new enumerator needs its number here as well, or its errors count as
    // unknown.
    switch (code) {
    case -9924:
    case -9925:
    case -9930:
    case -9931:
    case -9933:
    case -9936:
    case -9937:
    case -9943:
    case -9954: return ScannerErrorCode(code);
    default: return std::nullopt;
    }
}

std::string_view scannerErrorName(ScannerErrorCode code) {
    switch (code) {
    case ScannerErrorCode::userCanceled: return "userCanceled";
    case ScannerErrorCode::communicationError: return "communicationError";
    case ScannerErrorCode::scanInProgress: return "scanInProgress";
    case ScannerErrorCode::scannerInUse: return "scannerInUse";
    case ScannerErrorCode::inconsistentBitdepth: return "inconsistentBitdepth";
    case ScannerErrorCode::feederEmpty: return "feederEmpty";
    case ScannerErrorCode::feederJammed: return "feederJammed";
    case ScannerErrorCode::deviceLocked: return "deviceLocked";
    case ScannerErrorCode::devicePreparing: return "devicePreparing";
    }
    // Reached only by a value outside the enumerators. With no default in the switch, compilers
    // can warn when a case is missing.
    return "unknown";
}

bool isSilentScannerError(ScannerErrorCode code) {
    return code == ScannerErrorCode::userCanceled || code == ScannerErrorCode::deviceLocked ||
           code == ScannerErrorCode::devicePreparing;
}

bool needsScannerReconnect(ScannerErrorCode code) {
    return code == ScannerErrorCode::communicationError || code == ScannerErrorCode::inconsistentBitdepth;
}

}  // namespace vellumo
