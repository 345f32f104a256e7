/*
 * Turns a choice of engine and languages into one folder, a checked model list and a mode, then
 * runs the recogniser with them. recognize asks engineOptions first, which hands over to
 * visionOptions or ownOptions; both look for the model files on disk and try fallbacks before they
 * give up with none. Nothing is cached, so a model installed between two calls is found by the
 * next one.
 */
#include "kits/vellumokit/ocr/SmartOCR.h"

#include <algorithm>

#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/ocr/TessdataFolders.h"
#include "kits/vellumokit/ocr/zvVisionOCR.h"

namespace vellumokit {

namespace fs = std::filesystem;

namespace {

// One instance serves all threads; that works because the base delegate has no fields and answers
// with constants.
SmartOCRDelegate& defaultDelegate() {
    static SmartOCRDelegate delegate;
    return delegate;
}

std::optional<TesseractRecognizer::Options> visionOptions(SmartOCRDelegate& delegate) {
    auto& log = keshkit::KeshLog::sharedObject();
    auto folder = TessdataFolders::distribution();
    if (!folder) {
        log.warning("#ocr System OCR: no Tesseract language folder installed");
        return std::nullopt;
    }
    std::string model;
    // An empty language counts as not set: it reaches the default below without a warning.
    if (auto language = delegate.language(); language && !language->empty()) {
        auto code = zvVisionOCR::tesseractCode(*language);
        if (code && TessdataFolders::hasModel(*folder, *code)) {
            model = *code;
        } else {
            log.warning("#ocr System OCR: language " + keshkit::KeshLog::escapeControlCharacters(*language) +
                        " is not installed, using " + zvVisionOCR::kDefaultModel);
        }
    }
    // Also reached when the requested language has no model. models() is sorted, so with only
    // "deu" and "fra" installed and neither the default, "deu" is taken.
    if (model.empty()) {
        if (TessdataFolders::hasModel(*folder, zvVisionOCR::kDefaultModel)) {
            model = zvVisionOCR::kDefaultModel;
        } else if (auto models = TessdataFolders::models(*folder); !models.empty()) {
            model = models.front();
        } else {
            log.warning("#ocr System OCR: no language installed");
            return std::nullopt;
        }
    }
    return TesseractRecognizer::Options{*folder, model, delegate.shouldPerformBest(),
                                        delegate.shouldPerformLanguageCorrection()};
}

std::optional<TesseractRecognizer::Options> ownOptions(const std::optional<std::string>& languages) {
    auto& log = keshkit::KeshLog::sharedObject();
    std::vector<std::string> wanted;
    for (auto& code : TessdataFolders::splitLanguages(languages.value_or(SmartOCR::kDefaultLanguages))) {
        if (!TessdataFolders::isModelName(code)) {
            log.warning("#ocr Ignoring the invalid language code " + keshkit::KeshLog::escapeControlCharacters(code));
            continue;
        }
        // Keeps the first of each name and the order given: "eng+deu+eng" becomes eng, deu.
        if (std::find(wanted.begin(), wanted.end(), code) == wanted.end()) wanted.push_back(std::move(code));
    }

    // Tesseract reads every language from one folder: ours when it holds them
    // all, else the system's with what it has.
    const fs::path container = TessdataFolders::container();
    // all_of is true for an empty list, so without the first test a setting with no valid code
    // would pick the container with no language at all.
    const bool containerHasAll =
        !wanted.empty() && std::all_of(wanted.begin(), wanted.end(),
                                       [&](const std::string& code) { return TessdataFolders::hasModel(container, code); });
    // The two flags are accurate mode and dictionary; this engine fixes both instead of asking the
    // delegate.
    if (containerHasAll) return TesseractRecognizer::Options{container, TessdataFolders::joinLanguages(wanted), true, true};

    auto system = TessdataFolders::distribution();
    std::vector<std::string> kept;
    for (const auto& code : wanted) {
        if (system && TessdataFolders::hasModel(*system, code)) {
            kept.push_back(code);
        } else {
            log.warning("#ocr Language " + code + " is not installed, left out");
        }
    }
    // kept has entries only if system is set, so the dereference holds. With "eng+deu" wanted and
    // only eng in the system's folder, the page is read as eng alone.
    if (!kept.empty()) return TesseractRecognizer::Options{*system, TessdataFolders::joinLanguages(kept), true, true};

    const std::string fallback = SmartOCR::kDefaultLanguages;
    log.warning("#ocr None of the languages is installed, using " + fallback);
    // Here the system's folder goes first and the container second: if "fra" is wanted but found
    // nowhere, and only the container holds eng, eng is read from there.
    if (system && TessdataFolders::hasModel(*system, fallback)) {
        return TesseractRecognizer::Options{*system, fallback, true, true};
    }
    if (TessdataFolders::hasModel(container, fallback)) return TesseractRecognizer::Options{container, fallback, true, true};
    log.warning("#ocr No recognition language is installed");
    return std::nullopt;
}

}  // namespace

std::optional<TesseractRecognizer::Options> SmartOCR::engineOptions(SmartOCRDelegate* delegate) const {
    return useVision ? visionOptions(delegate != nullptr ? *delegate : defaultDelegate()) : ownOptions(ocrLanguages);
}

std::optional<SmartFoundPage> SmartOCR::recognize(const QImage& image, SmartOCRDelegate* delegate) {
    // Nothing of the engine may escape into the caller's task thread.
    try {
        auto options = engineOptions(delegate);
        // The reason has already been logged while the options were chosen.
        if (!options) return std::nullopt;
        return TesseractRecognizer::recognize(image, *options, delegate != nullptr ? delegate : &defaultDelegate());
    } catch (const std::exception& error) {
        keshkit::KeshLog::sharedObject().warning(std::string("#ocr Recognition failed: ") + error.what());
    } catch (...) {
        keshkit::KeshLog::sharedObject().warning("#ocr Recognition failed");
    }
    return std::nullopt;
}

}  // namespace vellumokit
