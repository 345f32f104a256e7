#pragma once

#include <QByteArray>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "kits/vellumokit/PDFTextRecognizer.h"
#include "platform/core/Operation.h"
#include "platform/core/OperationWithProgress.h"
#include "platform/core/Progress.h"

namespace vellumokit {

// Makes one file searchable (the OCR action): the file's PDF, or the PDF of an
// image file, with every page from which no text can be extracted recognised
// and given its invisible text layer; the pages themselves are kept. The
// engine and languages come from the shared suite. Make it with
// std::make_shared; cancelling it (or its progress) stops the recognition.
class OCROperation : public platform::Operation, public platform::OperationWithProgress {
public:
    explicit OCROperation(std::filesystem::path url);

    // Units of the progress: completed / total is the fraction done.
    static constexpr std::int64_t kTotalUnits = 1000;
    std::shared_ptr<platform::Progress> progress() const override { return progress_; }

    // After the operation has run: the whole result PDF, or none when the file
    // cannot be handled (or the operation was cancelled).
    std::optional<QByteArray> resultData() const;
    PDFTextRecognizer::Report report() const;

    const std::filesystem::path& url() const { return url_; }

    void main() override;

private:
    std::filesystem::path url_;
    std::shared_ptr<platform::Progress> progress_;
    mutable std::mutex mutex_;
    std::optional<QByteArray> result_;
    PDFTextRecognizer::Report report_;
};

}  // namespace vellumokit
