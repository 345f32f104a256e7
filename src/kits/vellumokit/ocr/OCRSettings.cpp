/*
 * Copies stored recognition preferences into a plain struct and registers the values they fall
 * back on. read() works on whichever suite it is given, while setupOCRDefaults() writes to the
 * shared one. It registers nothing for the engine, which read() settles by processor instead.
 */
#include "kits/vellumokit/ocr/OCRSettings.h"

#include <QVariant>
#include <QVariantMap>

#include "kits/vellumokit/ContextInfo.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "kits/vellumokit/ocr/SmartOCR.h"
#include "kits/vellumokit/ocr/zvVisionOCR.h"
#include "platform/core/UserDefaults.h"

namespace vellumokit {

platform::UserDefaults& OCRSettings::sharedSuite() { return vellumokit::sharedSuite(); }

OCRSettings OCRSettings::read(const platform::UserDefaults& suite) {
    OCRSettings settings;
    const QVariant engine = suite.objectForKey(OCREngine);
    // A value of another type, such as the string "1", counts as missing: true on arm64, the
    // struct's false elsewhere.
    if (engine.typeId() == QMetaType::LongLong || engine.typeId() == QMetaType::Int) {
        settings.useVision = engine.toLongLong() == 1;
    } else {
#if defined(__aarch64__)
        settings.useVision = true;  // the default engine on arm64
#endif
    }
    settings.ocrLanguages = suite.stringForKey(OCRLanguages);
    // A missing key keeps the struct's true.
    if (suite.objectForKey(VisionBest).isValid()) settings.visionBest = suite.boolForKey(VisionBest);
    if (suite.objectForKey(VisionLangCorrection).isValid()) {
        settings.visionLanguageCorrection = suite.boolForKey(VisionLangCorrection);
    }
    settings.visionLanguage = suite.stringForKey(VisionLanguage);
    return settings;
}

void setupOCRDefaults() {
    const auto languages = zvVisionOCR::availableLanguages();
    QVariantMap values;
    values.insert(OCRLanguages, QString(SmartOCR::kDefaultLanguages));
    // front() needs a non-empty list, hence the "en-US" fallback.
    values.insert(VisionLanguage, QString::fromStdString(languages.empty() ? "en-US" : languages.front()));
    values.insert(VisionBest, true);
    values.insert(VisionLangCorrection, false);
    OCRSettings::sharedSuite().registerDefaults(values);
}

}  // namespace vellumokit
