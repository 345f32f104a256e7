#pragma once

#include <filesystem>
#include <mutex>

#include "kits/vellumokit/operations/FileOperation.h"
#include "kits/vellumokit/ocr/PDFTextRecognizer.h"

namespace vellumokit {

// Makes one file searchable (the OCR action): the file's PDF, or the PDF of an
// image file, with every page from which no text can be extracted recognised
// and given its invisible text layer; the pages themselves are kept. The
// engine and languages come from the shared suite. Make it with
// std::make_shared; cancelling it (or its progress) stops the recognition.
class OCROperation : public FileOperation {
public:
    explicit OCROperation(std::filesystem::path url);

    // Units of the progress: completed / total is the fraction done.
    static constexpr std::int64_t kTotalUnits = 1000;

    // After the operation has run, resultData() is none also when it was
    // cancelled.
    PDFTextRecognizer::Report report() const;

    void main() override;

private:
    mutable std::mutex mutex_;
    PDFTextRecognizer::Report report_;
};

}  // namespace vellumokit
