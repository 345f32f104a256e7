#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "platform/core/Error.h"

namespace platform {

class ScannerDeviceView;

// Gets what a scanner device view scanned, on the main thread.
class ScannerDeviceViewDelegate {
public:
    virtual ~ScannerDeviceViewDelegate() = default;
    // One page: as a file (file-based transfer) or as PNG data.
    virtual void didScanToURL(ScannerDeviceView* view, const std::optional<QString>& path,
                              const std::optional<QByteArray>& data, const std::optional<Error>& error) = 0;
    virtual void didEncounterError(ScannerDeviceView* view, const std::optional<Error>& error) = 0;
};

}  // namespace platform
