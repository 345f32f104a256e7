#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <map>
#include <vector>

#include "platform/scan/Device.h"

namespace platform {

class DeviceBrowserDelegate;

// Finds scanners (SANE) and cameras (libgphoto2). Neither library announces
// devices, so the browser looks again at start, then every 10 s while a
// device window is shown and every 60 s while it is hidden; for scanners it
// initialises SANE again first when no device is open, since most backends
// look for devices only then. Devices keep their object while present.
// Main thread only.
class DeviceBrowser : public QObject {
    Q_OBJECT
public:
    explicit DeviceBrowser(QObject* parent = nullptr);
    ~DeviceBrowser() override;

    void setDelegate(DeviceBrowserDelegate* delegate) { delegate_ = delegate; }
    // Device::TypeBits: cameras, scanners, and where they may be.
    void setBrowsedDeviceTypeMask(unsigned mask) { mask_ = mask; }
    unsigned browsedDeviceTypeMask() const { return mask_; }

    void start();
    bool isBrowsing() const { return started_; }
    // Looks now; rescanFinished follows once both libraries answered.
    void rescan();
    // Between a rescan's start and its rescanFinished.
    bool isRescanning() const { return pendingParts_ > 0; }
    // Shown: the short interval; hidden: the long one.
    void setWindowShown(bool shown);
    // Tests drive rescans themselves.
    void setAutomaticRescans(bool enabled);
    int rescanIntervalMilliseconds() const { return timer_.interval(); }

    // Cameras named by model and port beside the autodetected ones (a
    // folder as a camera: "Directory Browse", "disk:/folder").
    void addCamera(const QString& model, const QString& port);
    void removeCamera(const QString& model, const QString& port);
    // Whether gphoto2 looks for attached cameras (off in tests).
    void setCameraAutodetect(bool enabled) { autodetectCameras_ = enabled; }

    const std::vector<DevicePointer>& devices() const { return devices_; }

signals:
    void rescanFinished();

private:
    struct Found {
        QString identifier;
        QString vendor;
        QString model;
        QString kind;  // SANE type, or the camera port
        bool camera = false;
    };
    void merge(const std::vector<Found>& found, bool cameras);
    void partDone();

    DeviceBrowserDelegate* delegate_ = nullptr;
    unsigned mask_ = 0xff03;
    bool started_ = false;
    bool autodetectCameras_ = true;
    bool automatic_ = true;
    bool shown_ = false;
    int pendingParts_ = 0;
    bool rescanAgain_ = false;
    std::vector<std::pair<QString, QString>> extraCameras_;
    std::vector<DevicePointer> devices_;
    QTimer timer_;
};

}  // namespace platform
