/*
 * Converts one file to PDF/A: reads it as PDF bytes, hands them to the converter and keeps what
 * comes back as the result. The progress moves in two steps, to 10 once the input has been dealt
 * with and to 100 when the run ends, however it ends.
 */
#include "kits/vellumokit/operations/PDFAOperation.h"

#include <exception>

#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/operations/OperationInput.h"

namespace vellumokit {
namespace {
constexpr std::int64_t kTotal = 100;
}

PDFAOperation::PDFAOperation(std::filesystem::path url) : PDFAOperation(std::move(url), PDFAConverter::Options{}) {}

PDFAOperation::PDFAOperation(std::filesystem::path url, PDFAConverter::Options options)
    : FileOperation(url, kTotal, "PDFAOperation"), options_(std::move(options)) {}

void PDFAOperation::main() {
    auto& log = keshkit::KeshLog::sharedObject();
    // Declared outside runLogged, so it goes after the result or failure reason has been stored; a
    // full progress then means that the outcome is in place.
    ProgressCompletion finish{*progress_};
    runLogged([&] {
        if (isCancelled()) return;
        log.info("PDFAOperation: " + url_.string());
        std::string why;
        auto input = OperationInput::pdfData(url_, "PDFAOperation", &why);
        progress_->setCompletedUnitCount(10);
        if (!input) {
            setFailureReason(why);
            return;
        }
        std::string error;
        auto converted = PDFAConverter::convert(*input, options_, &error);
        if (!converted) {
            log.warning("PDFAOperation: cannot convert " + url_.string() + ": " + error);
            setFailureReason(error);
            return;
        }
        setResult(bytes(*converted));
    });
}

}  // namespace vellumokit
