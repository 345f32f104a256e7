#pragma once

#include <QImage>
#include <filesystem>
#include <optional>
#include <string>

#include "kits/vellumokit/export/SmartFoundPage.h"
#include "kits/vellumokit/ocr/SmartOCRDelegate.h"

namespace vellumokit {

// Recognises one image with Tesseract on the calling thread. Each thread keeps
// its own engines (a TessBaseAPI is not shared between threads), so loading a
// model is paid once per thread and configuration.
class TesseractRecognizer {
public:
    struct Options {
        std::filesystem::path folder;  // one data folder holding every language below
        std::string languages;         // checked model names joined by "+"
        bool accurate = true;          // full layout analysis at full resolution
        bool dictionary = true;        // dictionary correction
    };

    // Images past these bounds are refused rather than exhausting memory.
    static constexpr long long kMaxPixels = 120'000'000;
    static constexpr int kMaxSide = 30'000;

    // None when the image cannot be recognised, the engine cannot start or the
    // delegate cancelled; the reason is logged.
    static std::optional<SmartFoundPage> recognize(const QImage& image, const Options& options,
                                                   SmartOCRDelegate* delegate);

    // Loads the engine for these options on the calling thread.
    static bool prepare(const Options& options);
};

}  // namespace vellumokit
