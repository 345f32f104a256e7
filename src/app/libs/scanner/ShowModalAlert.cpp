/*
 * Builds the scanner's warning alert and runs it, either modally or through a responder that
 * stands in for the user.
 */
#include "app/libs/scanner/ShowModalAlert.h"

#include <QMessageBox>

namespace vellumo {
namespace {

ScannerAlertResponder& responder() {
    static ScannerAlertResponder answer;
    return answer;
}

}  // namespace

void setScannerAlertResponderForTesting(ScannerAlertResponder answer) { responder() = std::move(answer); }

QAbstractButton* runScannerAlert(QMessageBox& alert) {
    // A set responder replaces exec, so no modal loop starts and its answer is returned as the
    // chosen button.
    if (responder()) return responder()(alert);
    alert.exec();
    return alert.clickedButton();
}

void showModalAlert(const QString& messageText, const std::optional<QString>& informativeText) {
    QMessageBox alert;
    alert.setIcon(QMessageBox::Warning);
    alert.setText(messageText);
    // Plain text keeps characters such as < in a message from being taken for markup.
    alert.setTextFormat(Qt::PlainText);
    if (informativeText) alert.setInformativeText(*informativeText);
    alert.setStandardButtons(QMessageBox::Ok);
    runScannerAlert(alert);
}

}  // namespace vellumo
