#pragma once

#include <QObject>

#include "platform/scan/ScannerOptions.h"

namespace platform {

// The scanner's unit in use (flatbed or feeder, as SANE's source says) and
// what it is doing. Main thread only; changes are signalled.
class ScannerFunctionalUnit : public QObject {
    Q_OBJECT
public:
    explicit ScannerFunctionalUnit(QObject* parent = nullptr) : QObject(parent) {}

    bool scanInProgress() const { return scanInProgress_; }
    // No overview (preview) scans are made, so this stays false.
    bool overviewScanInProgress() const { return false; }
    // The resolution the next or current scan uses, in dpi; 0 before the
    // options are known.
    unsigned resolution() const { return resolution_; }
    const ScannerOptions& options() const { return options_; }

    void setScanInProgress(bool value);
    void setResolution(unsigned value) { resolution_ = value; }
    void setOptions(ScannerOptions options);

signals:
    void scanInProgressChanged(bool value);
    void optionsChanged();

private:
    bool scanInProgress_ = false;
    unsigned resolution_ = 0;
    ScannerOptions options_;
};

}  // namespace platform
