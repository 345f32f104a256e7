#pragma once

#include <filesystem>

#include "kits/vellumokit/operations/FileOperation.h"
#include "kits/vellumokit/pdfa/PDFAConverter.h"

namespace vellumokit {

// Converts one file (a PDF, or an image that becomes a one-page PDF first) to
// PDF/A-2b. Afterwards resultData() holds the whole PDF/A file, or nothing
// when the file cannot be handled or the conversion fails (a log line says why).
class PDFAOperation : public FileOperation {
public:
    explicit PDFAOperation(std::filesystem::path url);
    PDFAOperation(std::filesystem::path url, PDFAConverter::Options options);

    void main() override;

private:
    PDFAConverter::Options options_;
};

}  // namespace vellumokit
