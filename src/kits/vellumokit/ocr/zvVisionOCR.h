#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumokit {

// The system's recognition service: the distribution's Tesseract with its
// language packs, addressed by BCP-47 codes ("en-US", "de-DE").
class zvVisionOCR {
public:
    // Loads the default model in the background, so the first page does not
    // wait for it. Returns at once.
    static void warmup();
    // The BCP-47 codes of the installed packs in display order; may be empty.
    static std::vector<std::string> availableLanguages();

    // The pack name for a BCP-47 code: "en-US" -> "eng", "de-AT" -> "deu".
    // None for a code the table does not know (whether installed or not).
    static std::optional<std::string> tesseractCode(std::string_view bcp47);
    // The model used when no language is given or the given one is missing.
    static constexpr const char* kDefaultModel = "eng";
};

}  // namespace vellumokit
