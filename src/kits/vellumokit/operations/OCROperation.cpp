/*
 * Runs text recognition over one file and keeps the resulting PDF together with a report on its
 * pages. The input arrives as PDF bytes, the shared settings are copied into the recogniser's
 * options, and two callbacks link the recogniser to the progress and to cancelling. The report has
 * a mutex of its own, apart from the one that guards the result in the base class.
 */
#include "kits/vellumokit/operations/OCROperation.h"

#include <algorithm>
#include <thread>

#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/ocr/OCRSettings.h"
#include "kits/vellumokit/operations/OperationInput.h"

namespace vellumokit {

OCROperation::OCROperation(std::filesystem::path url) : FileOperation(url, kTotalUnits, "OCROperation") {}

PDFTextRecognizer::Report OCROperation::report() const {
    std::lock_guard lock(mutex_);
    return report_;
}

void OCROperation::main() {
    auto& log = keshkit::KeshLog::sharedObject();
    runLogged([&] {
        std::string why;
        std::optional<std::string> input = OperationInput::pdfData(url_, "OCR", &why);
        if (!input) {
            setFailureReason(why);
            return;
        }
        // A cancel that came while the file was being read ends the run here, with neither result
        // nor reason.
        if (isCancelled()) return;

        const OCRSettings settings = OCRSettings::fromSharedSuite();
        PDFTextRecognizer::Options options;
        options.ocrLanguages = settings.ocrLanguages;
        options.useVision = settings.useVision;
        options.visionBest = settings.visionBest;
        options.visionLanguageCorrection = settings.visionLanguageCorrection;
        options.visionLanguage = settings.visionLanguage;
        // The action program has the machine to itself for the user's files:
        // one engine per core (the workspace's queue keeps its own limit).
        options.concurrency = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

        std::int64_t done = 0;
        // Rounds down to thousandths, so 0.4567 gives 456 units. A value that is not above the
        // last one is dropped, which keeps the progress from moving backwards.
        auto onProgress = [&](double fraction) {
            const auto units = std::min<std::int64_t>(kTotalUnits, static_cast<std::int64_t>(fraction * kTotalUnits));
            if (units <= done) return;
            done = units;
            progress_->setCompletedUnitCount(units);
        };
        auto onCancelled = [this] { return isCancelled() || progress_->isCancelled(); };

        PDFTextRecognizer::Report report;
        std::string error;
        std::optional<QByteArray> result = PDFTextRecognizer::recognize(
            QByteArray(input->data(), static_cast<qsizetype>(input->size())), options, onProgress, onCancelled,
            &report, &error);
        {
            // Stored before the result is set, so whoever finds a result also finds its report; a
            // run without result leaves its report too.
            std::lock_guard lock(mutex_);
            report_ = report;
        }
        const bool handled = result.has_value();
        setResult(std::move(result));
        if (!handled) {
            log.warning("OCR: no result for " + url_.string() + ": " + error);
            setFailureReason(error);
            return;
        }
        log.info("OCR: " + std::to_string(report.recognised) + " of " + std::to_string(report.pages) +
                 " pages recognised in " + url_.filename().string());
        // The last fraction may have been rounded down, for example to 999, so success fills up
        // the rest.
        if (done < kTotalUnits) progress_->setCompletedUnitCount(kTotalUnits);
    });
}

}  // namespace vellumokit
