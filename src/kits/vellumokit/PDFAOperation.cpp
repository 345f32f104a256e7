/*
 * Runs one file through OperationInput and PDFAConverter and keeps the converted bytes for
 * resultData. An early return from main, after cancellation, refused input or a failed conversion,
 * leaves the result empty. The mutex guards only the result, so another thread can ask for it
 * while main is working. Progress goes to 10 once the input has been dealt with and then straight
 * to 100.
 */
#include "kits/vellumokit/PDFAOperation.h"

#include <exception>

#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/OperationInput.h"

namespace vellumokit {
namespace {
constexpr std::int64_t kTotal = 100;
}

PDFAOperation::PDFAOperation(std::filesystem::path url) : PDFAOperation(std::move(url), PDFAConverter::Options{}) {}

PDFAOperation::PDFAOperation(std::filesystem::path url, PDFAConverter::Options options)
    : url_(OperationInput::absolute(url)),
      options_(std::move(options)),
      progress_(std::make_shared<platform::Progress>(kTotal)) {}

std::optional<QByteArray> PDFAOperation::resultData() const {
    std::lock_guard lock(mutex_);
    return result_;
}

void PDFAOperation::main() {
    auto& log = keshkit::KeshLog::sharedObject();
    // Whatever happens, the progress ends at its total.
    struct Finish {
        platform::Progress& progress;
        ~Finish() { progress.setCompletedUnitCount(kTotal); }
    } finish{*progress_};
    try {
        if (isCancelled()) return;
        log.info("PDFAOperation: " + url_.string());
        auto input = OperationInput::pdfData(url_, "PDFAOperation");
        progress_->setCompletedUnitCount(10);
        if (!input) return;
        std::string error;
        auto converted = PDFAConverter::convert(*input, options_, &error);
        if (!converted) {
            log.warning("PDFAOperation: cannot convert " + url_.string() + ": " + error);
            return;
        }
        // The result is stored before finish is destroyed, so progress reaches its total only when
        // resultData can already return the file.
        std::lock_guard lock(mutex_);
        result_ = QByteArray(converted->data(), static_cast<qsizetype>(converted->size()));
    } catch (const std::exception& e) {
        log.warning("PDFAOperation: cannot handle " + url_.string() + ": " + e.what());
    }
}

}  // namespace vellumokit
