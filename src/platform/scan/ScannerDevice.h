#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

#include "platform/scan/Device.h"
#include "platform/scan/ScannerFunctionalUnit.h"
#include "platform/scan/ScannerOptions.h"

namespace platform {

// A SANE scanner. Its session is sane_open/sane_close; every SANE call runs
// on SaneThread and its outcome comes back on the main queue. Main thread
// only.
class ScannerDevice : public Device {
    Q_OBJECT
public:
    enum class TransferMode { memoryBased, fileBased };

    ScannerDevice(QString saneName, QString vendor, QString model, QString saneType);
    ~ScannerDevice() override;

    const QString& saneName() const { return identifier(); }

    void requestOpenSession() override;
    void requestCloseSession() override;

    TransferMode transferMode() const { return transferMode_; }
    void setTransferMode(TransferMode mode) { transferMode_ = mode; }
    // The type of the scans' data; scans are always PNG ("public.png").
    const QString& documentType() const { return documentType_; }
    void setDocumentType(const QString& type) { documentType_ = type; }
    // Where file-based scans go; the user's Pictures folder unless set.
    QString downloadsDirectory() const;
    void setDownloadsDirectory(const QString& folder) { downloadsDirectory_ = folder; }

    // Null until the session is open and the options are read.
    ScannerFunctionalUnit* selectedFunctionalUnit() const { return unit_.get(); }

    // Scans one page, or from a feeder every page until it is empty; busy
    // (scanInProgress) for the whole batch. Each page comes as
    // didScanToURL, then the end as didCompleteScanWithError.
    void requestScan(const ScanSettings& settings);
    // Stops the running scan after the chunk being read; the scan then ends
    // with the user-cancelled error and delivers nothing more.
    void cancelScan();

signals:
    // One page: the file it was written to (file-based transfer) or the PNG
    // data (memory-based transfer, or when the file could not be written).
    void didScanToURL(const QString& path, const QByteArray& data);
    void didCompleteScanWithError(const std::optional<platform::Error>& error);

private:
    struct State;
    void deliverPage(const QString& path, const QByteArray& data);
    void finishScan(const std::optional<Error>& error);

    std::shared_ptr<State> state_;
    std::unique_ptr<ScannerFunctionalUnit> unit_;
    TransferMode transferMode_ = TransferMode::memoryBased;
    QString documentType_ = QStringLiteral("public.png");
    QString downloadsDirectory_;
    bool opening_ = false;
};

}  // namespace platform
