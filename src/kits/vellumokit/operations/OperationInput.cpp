/*
 * Turns a file into the PDF bytes that an operation works on. Data with a PDF header is opened
 * with qpdf to see that it can be read and has pages, and is then returned as it was read; other
 * data must be an image that Qt can read, from which a one-page PDF is made. Refusals in pdfData
 * go through one lambda that logs and hands out the reason, so callers need not log them again.
 */
#include "kits/vellumokit/operations/OperationInput.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <exception>

#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/document/QpdfSupport.h"
#include "kits/vellumokit/document/ZedodAZAPageImage.h"

namespace vellumokit {
namespace {

// An empty file gives an empty string and not none, so it fails the header test in pdfData rather
// than the reading.
std::optional<std::string> readWhole(const std::filesystem::path& file) {
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = in.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool looksLikePDF(const std::string& data) {
    // Readers accept the header anywhere in the first kilobyte.
    return data.substr(0, 1024).find("%PDF-") != std::string::npos;
}

}  // namespace

std::optional<std::string> OperationInput::pdfFromImageFile(const std::filesystem::path& file, std::string* error) {
    auto fail = [&](std::string text) -> std::optional<std::string> {
        if (error) *error = std::move(text);
        return std::nullopt;
    };
    QImageReader reader(QString::fromStdString(file.string()));
    // Applies the orientation stored in the file, so a photo taken sideways lands upright and the
    // page gets the turned width and height.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) return fail("the image cannot be read: " + reader.errorString().toStdString());
    try {
        // The same page the workspace makes for an image: Qt leaves a fresh
        // image's resolution (the screen's) in place when the file stores
        // none, and such an image is a 72-dpi page.
        const bool undated = image.dotsPerMeterX() == QImage(1, 1, QImage::Format_Mono).dotsPerMeterX();
        // At 72 dpi one pixel is one point: 600 x 800 pixels without a resolution make a page of
        // 600 x 800 points.
        const ZedodAZAPageImage page = undated ? ZedodAZAPageImage(image, 72.0) : ZedodAZAPageImage(image);
        const QByteArray pdf = qpdfsupport::makeImagePagePDF(image, page.pointSize());
        return std::string(pdf.constData(), static_cast<std::size_t>(pdf.size()));
    } catch (const std::exception& e) {
        return fail(std::string("the image cannot be written as PDF: ") + e.what());
    }
}

std::optional<std::string> OperationInput::pdfData(const std::filesystem::path& file, std::string_view operationName,
                                                   std::string* why) {
    auto refuse = [&](const std::string& reason) -> std::optional<std::string> {
        keshkit::KeshLog::sharedObject().warning(std::string(operationName) + ": cannot handle " + file.string() +
                                                 ": " + reason);
        if (why) *why = reason;
        return std::nullopt;
    };
    auto data = readWhole(file);
    if (!data) return refuse("the file cannot be read");
    if (looksLikePDF(*data)) {
        try {
            // This document serves the checks alone and reads from the memory of `data`, which has
            // to outlive it.
            QPDF pdf;
            pdf.setSuppressWarnings(true);
            pdf.processMemoryFile("input", data->data(), data->size());
            if (QPDFPageDocumentHelper(pdf).getAllPages().empty()) return refuse("the PDF has no page");
            // Asked after the pages were listed, so repairs to the page tree count too. The bytes
            // returned below are still the file's own, not the repaired form.
            if (pdf.anyWarnings()) {
                keshkit::KeshLog::sharedObject().warning(std::string(operationName) + ": " + file.string() +
                                                         " was opened with repairs");
            }
        } catch (const QPDFExc& e) {
            if (e.getErrorCode() == qpdf_e_password) return refuse("the PDF is encrypted");
            return refuse(std::string("the PDF is damaged: ") + e.what());
        } catch (const std::exception& e) {
            return refuse(std::string("the PDF is damaged: ") + e.what());
        }
        return data;
    }
    // canRead is only a quick test of the format; an image that breaks off later is refused by
    // pdfFromImageFile with Qt's message.
    if (!QImageReader(QString::fromStdString(file.string())).canRead()) return refuse("it is neither PDF nor image");
    std::string error;
    auto pdf = pdfFromImageFile(file, &error);
    if (!pdf) return refuse(error);
    return pdf;
}

// The error_code overload reports failure without throwing. That matters because FileOperation
// calls this in its initialiser list, where runLogged cannot catch anything.
std::filesystem::path OperationInput::absolute(const std::filesystem::path& file) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(file, error);
    return error ? file : absolute;
}

}  // namespace vellumokit
