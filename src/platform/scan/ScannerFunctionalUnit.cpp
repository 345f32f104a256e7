/*
 * Setters that store the new state first and signal afterwards, so that slots read current values.
 */
#include "platform/scan/ScannerFunctionalUnit.h"

namespace platform {

void ScannerFunctionalUnit::setScanInProgress(bool value) {
    if (scanInProgress_ == value) return;
    scanInProgress_ = value;
    emit scanInProgressChanged(value);
}

void ScannerFunctionalUnit::setOptions(ScannerOptions options) {
    options_ = std::move(options);
    // Replaces whatever setResolution() had set before.
    resolution_ = unsigned(options_.resolution);
    emit optionsChanged();
}

}  // namespace platform
