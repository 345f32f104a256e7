/*
 * Takes a PDF from the print dialog to a file or a CUPS job. When the dialog is accepted, its
 * settings are copied into plain values on the main thread, and a worker then cuts out the chosen
 * pages with qpdf and writes or submits them. The result returns to the main queue, where the
 * signal is emitted and the operation deletes itself. The worker holds its own copies of the data,
 * so closing the window in the meantime loses only the notification, not the job.
 */
#include "platform/ui/PrintOperation.h"

#include <cups/cups.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>

#include "platform/core/GlobalQueue.h"
#include "platform/core/MainQueue.h"
#include "platform/core/PlatformLog.h"

namespace platform {
namespace {

// The strings are the IPP keywords for the "sides" option. Automatic duplex is sent as long-edge,
// and a mode not listed falls through to one-sided.
std::string sidesOf(QPrinter::DuplexMode duplex) {
    switch (duplex) {
    case QPrinter::DuplexLongSide: return "two-sided-long-edge";
    case QPrinter::DuplexShortSide: return "two-sided-short-edge";
    case QPrinter::DuplexAuto: return "two-sided-long-edge";
    case QPrinter::DuplexNone: break;
    }
    return "one-sided";
}

// QSaveFile writes to a temporary file and replaces the target only in commit(), so an existing
// file survives a failed write. Unbuffered, a full disk shows up in write(), where a short count
// is treated as a failure as well.
bool writeFile(const QString& path, const QByteArray& bytes, std::string* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(bytes) != bytes.size()) {
        *error = file.errorString().toStdString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString().toStdString();
        return false;
    }
    return true;
}

}  // namespace

// The caller gets an object without a parent; it is owned by the window only from runModal() on.
// It must live on the heap because it ends with deleteLater().
PrintOperation* PrintOperation::printOperation(QByteArray pdf, int pageCount, QString jobTitle) {
    if (pageCount <= 0 || pdf.isEmpty()) return nullptr;
    return new PrintOperation(std::move(pdf), pageCount, std::move(jobTitle));
}

PrintOperation::PrintOperation(QByteArray pdf, int pageCount, QString jobTitle)
    : pdf_(std::move(pdf)), pageCount_(pageCount), jobTitle_(std::move(jobTitle)),
      printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
    printer_->setDocName(jobTitle_);
    // Presets the page range that the dialog shows.
    printer_->setFromTo(1, pageCount_);
}

// The dialog uses the printer, so it has to go before the member printer_ is destroyed, which
// happens after this body. The QPointer is null if the window has already deleted the dialog, and
// deleting null does nothing.
PrintOperation::~PrintOperation() { delete dialog_.data(); }

void PrintOperation::runModal(QWidget* window) {
    // The window now owns the operation and takes it along if it is closed first.
    setParent(window);
    dialog_ = new QPrintDialog(printer_.get(), window);
    dialog_->setObjectName(QStringLiteral("printPanel"));
    dialog_->setMinMax(1, pageCount_);
    dialog_->setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange |
                        QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintShowPageSize);
    dialog_->setWindowModality(Qt::WindowModal);
    connect(dialog_, &QDialog::finished, this, &PrintOperation::dialogFinished);
    // Returns at once; the outcome arrives in dialogFinished(), which is why the connection is
    // made beforehand.
    dialog_->open();
}

void PrintOperation::dialogFinished(int result) {
    if (result != QDialog::Accepted) {
        emit finished(false);
        deleteLater();
        return;
    }
    int from = 1;
    int to = pageCount_;
    // A first page of 0 means that no range was set, so the whole document is printed.
    if (printer_->printRange() == QPrinter::PageRange && printer_->fromPage() > 0) {
        from = std::clamp(printer_->fromPage(), 1, pageCount_);
        // The end is held between `from` and the last page: of 10 pages, 8 to 20 gives 8 to 10,
        // and 5 to 3 gives page 5 alone. An end of 0 means the last page.
        to = std::clamp(printer_->toPage() > 0 ? printer_->toPage() : pageCount_, from, pageCount_);
    }
    // Empty unless printing to a file; the worker chooses between file and CUPS by this.
    const QString outputFile = printer_->outputFileName();
    Job job;
    job.printer = printer_->printerName().toStdString();
    job.title = jobTitle_.toStdString();
    // auto-fit: pages larger than the paper shrink, smaller ones keep
    // their size; nopdfAutoRotate: no page is turned to fit.
    job.options = {{"print-scaling", "auto-fit"},
                   {"nopdfAutoRotate", "true"},
                   {"copies", std::to_string(std::max(1, printer_->copyCount()))},
                   {"sides", sidesOf(printer_->duplex())},
                   {"print-color-mode", printer_->colorMode() == QPrinter::Color ? "color" : "monochrome"},
                   {"collate", printer_->collateCopies() ? "true" : "false"}};

    // The operation may be deleted while the worker runs. The pointer is only passed through
    // there, and is tested and used on the main thread, where deletion happens too.
    QPointer<PrintOperation> self = this;
    GlobalQueue::global(QualityOfService::userInitiated)
        .async([self, pdf = pdf_, from, to, outputFile, job = std::move(job)]() mutable {
            std::string error;
            bool printed = false;
            if (auto pages = pagesPDF(pdf, from, to, &error)) {
                if (!outputFile.isEmpty()) {
                    printed = writeFile(outputFile, *pages, &error);
                } else {
                    job.pdf = std::move(*pages);
                    printed = submit(job, &error);
                }
            }
            // The reason goes to the log only; finished() carries just the flag.
            if (!printed) platformLog(kPlatformLogWarning, "PrintOperation: the document was not printed: " + error);
            MainQueue::async([self, printed] {
                if (!self) return;
                // Emitted before deleteLater(), so receivers still find a live operation.
                emit self->finished(printed);
                self->deleteLater();
            });
        });
}

std::optional<QByteArray> PrintOperation::pagesPDF(const QByteArray& pdf, int from, int to, std::string* error) {
    // qpdf reports damaged or encrypted input by throwing; the exception must not leave the
    // worker's task.
    try {
        QPDF source;
        source.setSuppressWarnings(true);
        // The bytes are not copied, so `pdf` has to stay unchanged until the writer is done.
        // `source` must last as long, because the copied pages still fetch their stream data from
        // it.
        source.processMemoryFile("document", pdf.constData(), static_cast<std::size_t>(pdf.size()));
        QPDF out;
        out.emptyPDF();
        const auto pages = QPDFPageDocumentHelper(source).getAllPages();
        if (from < 1 || to > static_cast<int>(pages.size()) || from > to) {
            *error = "no such pages";
            return std::nullopt;
        }
        QPDFPageDocumentHelper into(out);
        // Pages 2 to 4 are indexes 1 to 3; false appends each one at the end, which keeps their
        // order.
        for (int i = from - 1; i < to; ++i) into.addPage(pages[static_cast<std::size_t>(i)], false);
        QPDFWriter writer(out);
        writer.setOutputMemory();
        writer.write();
        auto buffer = writer.getBufferSharedPointer();
        return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
    } catch (const std::exception& e) {
        *error = e.what();
        return std::nullopt;
    }
}

// Creates the job, opens its single document, sends the bytes and closes it, stopping at the first
// step that fails.
bool PrintOperation::submit(const Job& job, std::string* error) {
    cups_option_t* options = nullptr;
    int count = 0;
    // The call may move the array and returns the new count, so both are carried from one option
    // to the next.
    for (const auto& [name, value] : job.options) count = cupsAddOption(name.c_str(), value.c_str(), count, &options);
    // Without a printer name the default destination is used; null means there is none.
    const char* printer = job.printer.empty() ? cupsGetDefault() : job.printer.c_str();
    bool sent = false;
    if (printer == nullptr) {
        *error = "no printer";
    } else if (const int id = cupsCreateJob(CUPS_HTTP_DEFAULT, printer, job.title.c_str(), count, options); id == 0) {
        *error = cupsLastErrorString();
    } else if (cupsStartDocument(CUPS_HTTP_DEFAULT, printer, id, job.title.c_str(), CUPS_FORMAT_PDF, 1) !=
               HTTP_STATUS_CONTINUE) {
        *error = cupsLastErrorString();
    } else if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, job.pdf.constData(), static_cast<std::size_t>(job.pdf.size())) !=
               HTTP_STATUS_CONTINUE) {
        *error = cupsLastErrorString();
        // Ends the request that was begun, after the error text was taken, since this call can
        // replace it.
        cupsFinishDocument(CUPS_HTTP_DEFAULT, printer);
    } else if (cupsFinishDocument(CUPS_HTTP_DEFAULT, printer) != IPP_STATUS_OK) {
        *error = cupsLastErrorString();
    } else {
        sent = true;
    }
    // Reached on success and failure alike, so the options are freed on each path.
    cupsFreeOptions(count, options);
    return sent;
}

}  // namespace platform
