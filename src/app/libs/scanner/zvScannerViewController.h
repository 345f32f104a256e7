#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/scan/CameraDeviceViewDelegate.h"
#include "platform/scan/Device.h"
#include "platform/scan/DeviceDelegate.h"
#include "platform/scan/ScannerDeviceViewDelegate.h"
#include "platform/ui/ViewController.h"

#include <QListView>

#include "platform/scan/CameraDeviceView.h"
#include "platform/scan/ScannerDeviceView.h"

namespace platform {
class ArrayController;
}  // namespace platform

namespace vellumo {

class zvScannerDelegate;

// The scanner window's content: the list of scanners and cameras (and a
// ScanSnap entry when a ScanSnap application is installed) beside one of
// four panels: the scan panel, the camera panel, the ScanSnap panel or the
// default panel. Scans and imported pictures go to the delegate as PNG data.
// Main thread only.
class zvScannerViewController : public platform::ViewController,
                                public platform::ScannerDeviceViewDelegate,
                                public platform::CameraDeviceViewDelegate,
                                public platform::DeviceDelegate {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    // Runs a block after a delay on the main queue; tests move a clock by hand.
    using Scheduler = std::function<void(double seconds, std::function<void()> block)>;

    explicit zvScannerViewController(QObject* parent = nullptr);
    ~zvScannerViewController() override;

    platform::ScannerDeviceView* scannerDeviceView() const { return scannerDeviceView_; }
    platform::CameraDeviceView* cameraDeviceView() const { return cameraDeviceView_; }
    QWidget* scannerView() const { return scannerView_; }
    QWidget* cameraView() const { return cameraView_; }
    QWidget* defaultView() const { return defaultView_; }
    QWidget* scanSnapView() const { return scanSnapView_; }
    platform::ArrayController* arrayController() const { return arrayController_; }
    QListView* deviceList() const { return deviceList_; }

    // Held weakly.
    void setDelegate(zvScannerDelegate* delegate);
    zvScannerDelegate* delegate() const;

    std::int64_t sessionOpenRetryCount() const { return sessionOpenRetryCount_; }

    void scannerWillAppear();
    void scannerWillDisappear();
    bool busy() const;

    // Selecting a list entry: a device, the ScanSnap entry or anything else.
    void tableViewSelectionDidChange();
    void deviceBrowserViewSelectionDidChange(const QVariant& entry);

    void doOpenScanSnapApp(QObject* sender);
    void doOpenScanSnapHelp(QObject* sender);
    void openScanSnapApp();
    void openScanSnapHelp();
    void logScanDPIInfo(const QImage& image);
    void resetScannerConnection();
    // The manager's device-removed callback.
    void deviceRemoved(const platform::DevicePointer& device);

    // The first control in the view tree (depth first, a view before its
    // children) whose "action" property is the selector is removed.
    static void removeControl(QWidget* in, const QString& action);

    // Device views' and devices' callbacks.
    void didScanToURL(platform::ScannerDeviceView* view, const std::optional<QString>& path,
                      const std::optional<QByteArray>& data, const std::optional<platform::Error>& error) override;
    void didEncounterError(platform::ScannerDeviceView* view, const std::optional<platform::Error>& error) override;
    void didDownloadFile(platform::CameraDeviceView* view, const platform::CameraFile& file,
                         const std::optional<QString>& location, const std::optional<QByteArray>& data,
                         const std::optional<platform::Error>& error) override;
    void didEncounterError(platform::CameraDeviceView* view, const std::optional<platform::Error>& error) override;
    void didOpenSessionWithError(platform::Device* device, const std::optional<platform::Error>& error) override;
    void didCloseSessionWithError(platform::Device* device, const std::optional<platform::Error>& error) override;
    void didRemoveDevice(platform::Device* device) override;

    // The ScanSnap entry of the list ({"icon", "name"}).
    static QVariantMap scanSnapEntry();
    static bool isScanSnapEntry(const QVariant& entry);

    // For tests.
    static void setSchedulerForTesting(Scheduler scheduler);
    static void resetDefaultsSetUpForTesting();
    // The ScanSnap help host (a build setting); none restores it.
    static void setScanSnapHelpHostForTesting(std::optional<QString> host);

signals:
    void busyChanged();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void setUpScannerDefaults();
    void logScannerPreferences();
    void addScanSnapEntryIfInstalled();
    void setUpScanner(const std::shared_ptr<platform::Device>& device);
    void setUpCamera(const std::shared_ptr<platform::Device>& device);
    void hideAllPanels();
    void handOn(const QByteArray& data);
    bool isWindowVisible() const;
    void schedule(double seconds, std::function<void()> block);
    void watchBusy();
    void connectionFailed();
    static std::optional<QString> lcOrNone(const QString& key);

    QPointer<platform::ScannerDeviceView> scannerDeviceView_;
    QPointer<platform::CameraDeviceView> cameraDeviceView_;
    QPointer<QWidget> scannerView_;
    QPointer<QWidget> cameraView_;
    QPointer<QWidget> defaultView_;
    QPointer<QWidget> scanSnapView_;
    platform::ArrayController* arrayController_ = nullptr;
    QPointer<QListView> deviceList_;
    zvScannerDelegate* delegate_ = nullptr;
    std::weak_ptr<const void> delegateLife_;
    std::int64_t sessionOpenRetryCount_ = 0;
    QMetaObject::Connection busyConnection_;
};

}  // namespace vellumo
