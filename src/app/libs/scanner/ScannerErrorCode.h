#pragma once

#include <optional>
#include <string_view>

namespace vellumo {

// The codes the device views report, with what the scanner view makes of
// them.
enum class ScannerErrorCode : long long {
    userCanceled = -9924,
    communicationError = -9925,
    scanInProgress = -9930,
    scannerInUse = -9931,
    inconsistentBitdepth = -9933,
    feederEmpty = -9936,
    feederJammed = -9937,
    deviceLocked = -9943,
    devicePreparing = -9954,
};

// The case of a code; none for a code without one.
std::optional<ScannerErrorCode> scannerErrorCode(long long code);
// The case's name as the log lines write it ("feederJammed").
std::string_view scannerErrorName(ScannerErrorCode code);
// Errors nobody needs to hear of: a cancel, a locked or warming scanner.
bool isSilentScannerError(ScannerErrorCode code);
// Errors after which the scanner is connected again.
bool needsScannerReconnect(ScannerErrorCode code);

}  // namespace vellumo
