#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "platform/scan/CameraDevice.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace platform {

class CameraDeviceViewDelegate;

// A camera's pictures as thumbnails, several selectable at once; Import
// reads the selected ones into memory and hands each to the delegate.
// Download All (action "doDownloadAllItems:") imports every picture.
// Main thread only.
class CameraDeviceView : public QWidget {
    Q_OBJECT
public:
    enum class TransferMode { fileBased, memoryBased };

    explicit CameraDeviceView(QWidget* parent = nullptr);
    ~CameraDeviceView() override;

    void setDelegate(CameraDeviceViewDelegate* delegate) { delegate_ = delegate; }
    CameraDeviceViewDelegate* delegate() const { return delegate_; }
    // Pictures are always read into memory; the mode is kept for callers.
    void setTransferMode(TransferMode mode) { transferMode_ = mode; }
    TransferMode transferMode() const { return transferMode_; }

    void setCameraDevice(std::shared_ptr<CameraDevice> device);
    const std::shared_ptr<CameraDevice>& cameraDevice() const { return device_; }

    int pictureCount() const;
    void selectAll();
    void importSelectedItems();
    void downloadAllItems();

private:
    void showFiles();
    void download(const std::vector<CameraFile>& files);
    void downloaded(const CameraFile& file, const QByteArray& data, const std::optional<Error>& error);

    CameraDeviceViewDelegate* delegate_ = nullptr;
    TransferMode transferMode_ = TransferMode::memoryBased;
    std::shared_ptr<CameraDevice> device_;
    std::vector<QMetaObject::Connection> connections_;
    QListWidget* list_ = nullptr;
    QPushButton* importButton_ = nullptr;
    QPushButton* downloadAllButton_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace platform
