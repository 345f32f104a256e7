#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QPrintDialog>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPrinter;
class QWidget;

namespace platform {

// Prints a PDF document as it is: the print dialog chooses the printer, the
// copies, the page range, duplex and colour; the chosen pages, written by
// qpdf, go to CUPS as a PDF job, so text stays sharp vector. Larger pages
// are shrunk to the paper, smaller ones print at their own size, none is
// turned. "Print to File" writes the chosen pages' PDF to that file.
// Main thread; the job is sent from a worker thread.
class PrintOperation : public QObject {
    Q_OBJECT
public:
    // What is sent to CUPS.
    struct Job {
        std::string printer;
        std::string title;
        std::vector<std::pair<std::string, std::string>> options;
        QByteArray pdf;
    };

    // The operation for the document's bytes; none without pages.
    static PrintOperation* printOperation(QByteArray pdf, int pageCount, QString jobTitle);
    ~PrintOperation() override;

    // Shows the print dialog window-modal over the window and returns; the
    // operation deletes itself when the dialog ends or the job is sent.
    void runModal(QWidget* window);
    QPrintDialog* dialog() const { return dialog_; }

    // Pages `from` to `to` (1-based, inclusive) of the PDF as a PDF of their
    // own; none, with the reason, when it cannot be read.
    static std::optional<QByteArray> pagesPDF(const QByteArray& pdf, int from, int to, std::string* error);
    // Sends the job to CUPS (the server libcups is pointed at); false, with
    // the reason, when CUPS refuses it.
    static bool submit(const Job& job, std::string* error);

signals:
    // After the dialog ended (printed false when cancelled) or the job left.
    void finished(bool printed);

private:
    PrintOperation(QByteArray pdf, int pageCount, QString jobTitle);
    void dialogFinished(int result);

    QByteArray pdf_;
    int pageCount_ = 0;
    QString jobTitle_;
    std::unique_ptr<QPrinter> printer_;
    QPointer<QPrintDialog> dialog_;
};

}  // namespace platform
