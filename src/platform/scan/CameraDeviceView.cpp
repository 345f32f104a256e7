/*
 * Shows the pictures of one camera device and passes the imported ones to the delegate. Setting a
 * device connects to its signals and opens its session if needed; the list is then rebuilt
 * whenever the device's files change. An import sends one request per picture, and each answer
 * returns separately through downloaded(). List items hold only an index into the device's files,
 * so list and files have to change together.
 */
#include "platform/scan/CameraDeviceView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/core/LocalizedString.h"
#include "platform/scan/CameraDeviceViewDelegate.h"
#include "platform/scan/ScanError.h"

namespace platform {

CameraDeviceView::CameraDeviceView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("pictureList"));
    list_->setViewMode(QListView::IconMode);
    list_->setIconSize(QSize(128, 128));
    // Larger than the 128 px icon by 22 px across and 42 px down, which leaves room for the name
    // below it.
    list_->setGridSize(QSize(150, 170));
    list_->setResizeMode(QListView::Adjust);
    list_->setMovement(QListView::Static);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setWordWrap(true);
    layout->addWidget(list_, 1);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("statusLabel"));
    // Error texts can contain file names from the camera; as plain text, any markup in them is
    // shown literally.
    status_->setTextFormat(Qt::PlainText);
    layout->addWidget(status_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    downloadAllButton_ = new QPushButton(lc(QStringLiteral("scanner.camera.downloadAll")), this);
    downloadAllButton_->setObjectName(QStringLiteral("downloadAllButton"));
    // The action's name, by which a host finds and removes this control.
    downloadAllButton_->setProperty("action", QStringLiteral("doDownloadAllItems:"));
    importButton_ = new QPushButton(lc(QStringLiteral("scanner.camera.import")), this);
    importButton_->setObjectName(QStringLiteral("importButton"));
    importButton_->setDefault(true);
    buttons->addWidget(downloadAllButton_);
    buttons->addWidget(importButton_);
    layout->addLayout(buttons);

    connect(importButton_, &QPushButton::clicked, this, &CameraDeviceView::importSelectedItems);
    connect(downloadAllButton_, &QPushButton::clicked, this, &CameraDeviceView::downloadAllItems);
    connect(list_, &QListWidget::itemSelectionChanged, this,
            [this] { importButton_->setEnabled(!list_->selectedItems().isEmpty()); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { importSelectedItems(); });
    importButton_->setEnabled(false);
}

CameraDeviceView::~CameraDeviceView() {
    // Disconnected first, so that no answer of the device reaches a view being destroyed.
    for (const auto& connection : connections_) disconnect(connection);
    if (device_) device_->requestCloseSession();
}

void CameraDeviceView::setCameraDevice(std::shared_ptr<CameraDevice> device) {
    if (device_ == device) return;
    // The old device is disconnected before it is closed; otherwise its mediaFilesChanged on
    // closing would rebuild the list that by then belongs to the new device.
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
    if (device_) device_->requestCloseSession();
    device_ = std::move(device);
    list_->clear();
    status_->clear();
    if (!device_) return;
    CameraDevice* raw = device_.get();
    connections_.push_back(connect(raw, &CameraDevice::mediaFilesChanged, this, &CameraDeviceView::showFiles));
    connections_.push_back(connect(raw, &CameraDevice::didDownloadFile, this, &CameraDeviceView::downloaded));
    connections_.push_back(connect(raw, &Device::sessionOpened, this, [this](const std::optional<Error>& error) {
        if (error) {
            status_->setText(scanerror::describe(*error));
            if (delegate_ != nullptr) delegate_->didEncounterError(this, error);
        }
    }));
    // An open device sends no further signal for this view to wait for, so its files are shown at
    // once. Otherwise the list fills when the opening ends.
    if (raw->hasOpenSession()) {
        showFiles();
    } else {
        status_->setText(lc(QStringLiteral("scanner.panel.opening")));
        raw->requestOpenSession();
    }
}

int CameraDeviceView::pictureCount() const { return list_->count(); }

void CameraDeviceView::selectAll() { list_->selectAll(); }

// Also runs when the session closes or fails to open: the files are empty then, so the list
// empties and Download All is disabled.
void CameraDeviceView::showFiles() {
    list_->clear();
    status_->clear();
    if (!device_) return;
    const auto& files = device_->mediaFiles();
    for (int i = 0; i < files.size(); ++i) {
        auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(files[i].thumbnail)), files[i].name, list_);
        // The index leads back to the full CameraFile, since the name alone may occur in several
        // folders.
        item->setData(Qt::UserRole, i);
    }
    downloadAllButton_->setEnabled(!files.isEmpty());
}

void CameraDeviceView::importSelectedItems() {
    if (!device_) return;
    std::vector<CameraFile> files;
    // Walking the rows requests the pictures in list order, whatever order they were selected in.
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        if (item->isSelected()) files.push_back(device_->mediaFiles().value(item->data(Qt::UserRole).toInt()));
    }
    download(files);
}

void CameraDeviceView::downloadAllItems() {
    if (!device_) return;
    download({device_->mediaFiles().begin(), device_->mediaFiles().end()});
}

void CameraDeviceView::download(const std::vector<CameraFile>& files) {
    for (const CameraFile& file : files) device_->requestDownloadFile(file);
}

// The delegate gets exactly one call per answer, either the error or the data. The status line
// shows an error even without a delegate.
void CameraDeviceView::downloaded(const CameraFile& file, const QByteArray& data, const std::optional<Error>& error) {
    if (error) status_->setText(scanerror::describe(*error));
    if (delegate_ == nullptr) return;
    if (error) {
        delegate_->didEncounterError(this, error);
        return;
    }
    // The location stays empty because the picture exists only in memory.
    delegate_->didDownloadFile(this, file, std::nullopt, data, std::nullopt);
}

}  // namespace platform
