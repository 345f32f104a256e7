#pragma once

#include <optional>
#include <string>

namespace platform {
class UserDefaults;
}

namespace vellumokit {

// The recognition settings of the shared suite, read where they are used.
struct OCRSettings {
    bool useVision = false;                     // OCREngine 1
    std::optional<std::string> ocrLanguages;    // OCRLanguages
    bool visionBest = true;                     // VisionBest
    bool visionLanguageCorrection = false;      // VisionLangCorrection
    std::optional<std::string> visionLanguage;  // VisionLanguage

    static OCRSettings read(const platform::UserDefaults& suite);
    // The application group's suite ("T4RV9KQ2LX.vellumo" unless the context names another).
    static platform::UserDefaults& sharedSuite();
    static OCRSettings fromSharedSuite() { return read(sharedSuite()); }
};

// Registers the kit's recognition defaults in the shared suite: VellumoKit's
// engine with "eng", and for the system engine its first installed language,
// the accurate mode and no dictionary correction.
void setupOCRDefaults();

}  // namespace vellumokit
