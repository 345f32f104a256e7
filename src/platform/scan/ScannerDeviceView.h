#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/scan/ScannerDevice.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QWidget;

namespace platform {

class ScannerDeviceViewDelegate;

// The scan panel: source, "Both sides" where the scanner offers it, colour
// mode, resolution and page size; in the advanced mode also bit depth and a
// custom area. Scan, Cancel, progress and a status line that shows the
// scanner's own text for every failure but a cancel. Resolution, depth and
// page size are stored in the standard defaults ("IK_ScanResolution",
// "IK_ScanBitDepth", "IK_ScannerDocumentType", "IK_UseCustomScanSize");
// mode, source and "Both sides" are kept while the program runs. Main
// thread only.
class ScannerDeviceView : public QWidget {
    Q_OBJECT
public:
    enum class DisplayMode { simple, advanced };
    // "IK_ScannerDocumentType" values.
    enum PageSize { wholeArea = 0, a4 = 1, usLetter = 3, usLegal = 4, a5 = 5 };

    explicit ScannerDeviceView(QWidget* parent = nullptr);
    ~ScannerDeviceView() override;

    void setDelegate(ScannerDeviceViewDelegate* delegate) { delegate_ = delegate; }
    ScannerDeviceViewDelegate* delegate() const { return delegate_; }

    // Giving a device opens its session (and closes the previous one's);
    // null detaches.
    void setScannerDevice(std::shared_ptr<ScannerDevice> device);
    const std::shared_ptr<ScannerDevice>& scannerDevice() const { return device_; }

    void setTransferMode(ScannerDevice::TransferMode mode) { transferMode_ = mode; }
    ScannerDevice::TransferMode transferMode() const { return transferMode_; }
    void setDisplaysDownloadsDirectoryControl(bool shown);
    bool displaysDownloadsDirectoryControl() const { return displaysDownloadsDirectoryControl_; }
    // There is no post-processing application on this desktop; the setting
    // is kept and never shows anything.
    void setDisplaysPostProcessApplicationControl(bool shown) { displaysPostProcess_ = shown; }
    bool displaysPostProcessApplicationControl() const { return displaysPostProcess_; }
    void setHasDisplayModeSimple(bool value);
    void setHasDisplayModeAdvanced(bool value);
    bool hasDisplayModeSimple() const { return hasSimple_; }
    bool hasDisplayModeAdvanced() const { return hasAdvanced_; }
    void setDisplayMode(DisplayMode mode);
    DisplayMode displayMode() const { return displayMode_; }
    void setDownloadsDirectory(const QString& folder);
    QString downloadsDirectory() const;

    QString statusText() const;
    // Pages of the page-size menu the device's area can hold.
    bool isPageSizeEnabled(PageSize size) const;
    // The millimetre size of a page format; empty for the whole area.
    static QSizeF pageSizeInMM(PageSize size);

    // Scans with the panel's settings; the Scan button does the same.
    void scan();
    // Test settings handed to SANE before each scan (backend options).
    void setExtraOptions(std::vector<std::pair<QString, QString>> options) { extraOptions_ = std::move(options); }

private:
    void buildControls();
    void showSessionOpened(const std::optional<Error>& error);
    void fillControls();
    void updateEnabled();
    void storeSettings();
    void setStatus(const QString& text);
    void choosePageSize(int documentType);
    void pageScanned(const QString& path, const QByteArray& data);
    void scanCompleted(const std::optional<Error>& error);

    ScannerDeviceViewDelegate* delegate_ = nullptr;
    std::shared_ptr<ScannerDevice> device_;
    std::vector<QMetaObject::Connection> connections_;
    ScannerDevice::TransferMode transferMode_ = ScannerDevice::TransferMode::memoryBased;
    bool displaysDownloadsDirectoryControl_ = false;
    bool displaysPostProcess_ = false;
    bool hasSimple_ = true;
    bool hasAdvanced_ = true;
    DisplayMode displayMode_ = DisplayMode::simple;
    QString downloadsDirectory_;
    std::vector<std::pair<QString, QString>> extraOptions_;
    int pagesThisScan_ = 0;
    bool filling_ = false;

    QLabel* title_ = nullptr;
    QComboBox* source_ = nullptr;
    QCheckBox* duplex_ = nullptr;
    QComboBox* mode_ = nullptr;
    QComboBox* resolution_ = nullptr;
    QComboBox* pageSize_ = nullptr;
    QWidget* advanced_ = nullptr;
    QComboBox* depth_ = nullptr;
    QCheckBox* customArea_ = nullptr;
    QDoubleSpinBox* customWidth_ = nullptr;
    QDoubleSpinBox* customHeight_ = nullptr;
    QWidget* downloadsRow_ = nullptr;
    QPushButton* downloadsButton_ = nullptr;
    QToolButton* detailsButton_ = nullptr;
    QPushButton* scanButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace platform
