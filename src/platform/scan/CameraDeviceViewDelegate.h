#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "platform/core/Error.h"
#include "platform/scan/CameraFile.h"

namespace platform {

class CameraDeviceView;

// Gets the pictures a camera device view imported, on the main thread.
class CameraDeviceViewDelegate {
public:
    virtual ~CameraDeviceViewDelegate() = default;
    virtual void didDownloadFile(CameraDeviceView* view, const CameraFile& file, const std::optional<QString>& location,
                                 const std::optional<QByteArray>& data, const std::optional<Error>& error) = 0;
    virtual void didEncounterError(CameraDeviceView* view, const std::optional<Error>& error) = 0;
};

}  // namespace platform
