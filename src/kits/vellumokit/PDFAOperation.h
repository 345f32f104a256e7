#pragma once

#include <QByteArray>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "kits/vellumokit/PDFAConverter.h"
#include "platform/core/Operation.h"
#include "platform/core/OperationWithProgress.h"
#include "platform/core/Progress.h"

namespace vellumokit {

// Converts one file (a PDF, or an image that becomes a one-page PDF first) to
// PDF/A-2b. Afterwards resultData() holds the whole PDF/A file, or nothing
// when the file cannot be handled or the conversion fails (a log line says why).
class PDFAOperation : public platform::Operation, public platform::OperationWithProgress {
public:
    explicit PDFAOperation(std::filesystem::path url);
    PDFAOperation(std::filesystem::path url, PDFAConverter::Options options);

    void main() override;
    std::shared_ptr<platform::Progress> progress() const override { return progress_; }
    std::optional<QByteArray> resultData() const;
    const std::filesystem::path& url() const { return url_; }

private:
    std::filesystem::path url_;
    PDFAConverter::Options options_;
    std::shared_ptr<platform::Progress> progress_;
    mutable std::mutex mutex_;
    std::optional<QByteArray> result_;
};

}  // namespace vellumokit
