/*
 * Maps BCP-47 language codes to Tesseract model names and reports which of those models the
 * distribution's data folder holds. One table serves both directions: a lookup goes from a code to
 * its model, the language list from a model to the first code that names it. A lookup does not ask
 * the folder, so the model it returns may still be missing there; the list and the warm-up do ask.
 * No state is kept between calls.
 */
#include "kits/vellumokit/ocr/zvVisionOCR.h"

#include <QThreadPool>
#include <algorithm>
#include <cctype>

#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/ocr/TessdataFolders.h"
#include "kits/vellumokit/ocr/TesseractRecognizer.h"

namespace vellumokit {

namespace {

struct Mapping {
    const char* bcp47;
    const char* model;
};

// Display order of the language popup. The first entry of a model is the code
// it is offered under; further entries only widen what is understood.
constexpr Mapping kLanguages[] = {
    {"en-US", "eng"},     {"en-GB", "eng"},     {"de-DE", "deu"},     {"fr-FR", "fra"},     {"es-ES", "spa"},
    {"it-IT", "ita"},     {"pt-BR", "por"},     {"nl-NL", "nld"},     {"da-DK", "dan"},     {"sv-SE", "swe"},
    {"nb-NO", "nor"},     {"fi-FI", "fin"},     {"pl-PL", "pol"},     {"cs-CZ", "ces"},     {"sk-SK", "slk"},
    {"hu-HU", "hun"},     {"ro-RO", "ron"},     {"tr-TR", "tur"},     {"el-GR", "ell"},     {"ru-RU", "rus"},
    {"uk-UA", "ukr"},     {"bg-BG", "bul"},     {"hr-HR", "hrv"},     {"sl-SI", "slv"},     {"et-EE", "est"},
    {"lv-LV", "lav"},     {"lt-LT", "lit"},     {"ca-ES", "cat"},     {"ar-SA", "ara"},     {"he-IL", "heb"},
    {"zh-Hans", "chi_sim"}, {"zh-Hant", "chi_tra"}, {"ja-JP", "jpn"}, {"ko-KR", "kor"},   {"th-TH", "tha"},
    {"vi-VN", "vie"},     {"id-ID", "ind"},     {"ms-MY", "msa"},     {"hi-IN", "hin"},
};

// Table entries pass through here as well, so "pt_BR" and "PT-br" both compare equal to "pt-BR".
// The lambda takes an unsigned char because std::tolower is undefined for negative values.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

// Without a hyphen find gives npos and substr keeps the whole code, so "de" stays "de" and "de-AT"
// becomes "de".
std::string primary(std::string_view code) {
    std::string low = lower(code);
    return low.substr(0, low.find('-'));
}

}  // namespace

std::optional<std::string> zvVisionOCR::tesseractCode(std::string_view bcp47) {
    const std::string wanted = lower(bcp47);
    if (wanted.empty()) return std::nullopt;
    for (const Mapping& entry : kLanguages) {
        if (lower(entry.bcp47) == wanted) return std::string(entry.model);
    }
    // Chinese needs its script; the other languages are matched by their language subtag.
    const std::string language = primary(wanted);
    // "zh-TW" and "zh-Hant-HK" give the traditional model; plain "zh" and "zh-CN" fall through to
    // the simplified one.
    if (language == "zh") {
        if (wanted.find("hant") != std::string::npos || wanted.ends_with("-tw") || wanted.ends_with("-hk")) {
            return std::string("chi_tra");
        }
        return std::string("chi_sim");
    }
    // "de-AT" has no entry of its own and takes "deu" from "de-DE", the first entry with the same
    // language.
    for (const Mapping& entry : kLanguages) {
        if (primary(entry.bcp47) == language) return std::string(entry.model);
    }
    return std::nullopt;
}

std::vector<std::string> zvVisionOCR::availableLanguages() {
    std::vector<std::string> codes;
    auto folder = TessdataFolders::distribution();
    if (!folder) return codes;
    std::vector<std::string> offered;
    for (const Mapping& entry : kLanguages) {
        // "en-GB" is passed over here because "en-US" has already stood for "eng". A model is
        // noted before the folder is asked, so one that is not installed is not asked for twice.
        if (std::find(offered.begin(), offered.end(), entry.model) != offered.end()) continue;
        offered.emplace_back(entry.model);
        if (TessdataFolders::hasModel(*folder, entry.model)) codes.emplace_back(entry.bcp47);
    }
    return codes;
}

void zvVisionOCR::warmup() {
    auto folder = TessdataFolders::distribution();
    if (!folder || !TessdataFolders::hasModel(*folder, kDefaultModel)) {
        keshkit::KeshLog::sharedObject().warning("#ocr System OCR has no default language installed");
        return;
    }
    // Reading the model once brings it into the file cache; the engines of the
    // task threads then start quickly.
    TesseractRecognizer::Options options{*folder, kDefaultModel, true, false};
    // The options are captured by value because the task may run after this function has returned.
    QThreadPool::globalInstance()->start([options] {
        if (TesseractRecognizer::prepare(options)) {
            keshkit::KeshLog::sharedObject().info("#ocr System OCR ready");
        }
    });
}

}  // namespace vellumokit
