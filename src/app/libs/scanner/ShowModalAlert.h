#pragma once

#include <QString>
#include <functional>
#include <optional>

class QAbstractButton;
class QMessageBox;

namespace vellumo {

// A modal alert with the default style and its one default button; the
// caller waits until the user dismisses it. Without informative text the
// message stands alone.
void showModalAlert(const QString& messageText, const std::optional<QString>& informativeText = std::nullopt);

// Runs a scanner alert: modal, or answered by the test responder when one is
// set. The button chosen, or null.
QAbstractButton* runScannerAlert(QMessageBox& alert);

// For tests: answers the scanner's alerts instead of a user (the button to
// click, or null to close the alert); empty restores the modal alerts.
using ScannerAlertResponder = std::function<QAbstractButton*(QMessageBox&)>;
void setScannerAlertResponderForTesting(ScannerAlertResponder responder);

}  // namespace vellumo
