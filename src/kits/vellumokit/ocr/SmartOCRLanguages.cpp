/*
 * Builds the list of selectable languages by merging the model names found in the container and
 * the system's folder, giving each a readable title and sorting the result. The folders are read
 * through TessdataFolders, so only names it accepts appear.
 */
#include "kits/vellumokit/ocr/SmartOCRLanguages.h"

#include <QLocale>
#include <algorithm>
#include <set>

#include "kits/vellumokit/ocr/TessdataFolders.h"

namespace vellumokit {

SmartOCRLanguages& SmartOCRLanguages::shared() {
    static SmartOCRLanguages instance;
    return instance;
}

std::string SmartOCRLanguages::titleForCode(std::string_view code) {
    // Model names that are no ISO 639 code, or need their script named.
    static const std::pair<const char*, const char*> kSpecial[] = {
        {"chi_sim", "Chinese (Simplified)"}, {"chi_tra", "Chinese (Traditional)"}, {"deu_frak", "German (Fraktur)"},
        {"equ", "Math / Equations"},         {"enm", "English (Middle)"},          {"frm", "French (Middle)"},
        {"ita_old", "Italian (Old)"},        {"spa_old", "Spanish (Old)"},         {"srp_latn", "Serbian (Latin)"},
        {"aze_cyrl", "Azerbaijani (Cyrillic)"}, {"uzb_cyrl", "Uzbek (Cyrillic)"},
    };
    // Checked before the cut at "_" below, which would reduce both "chi_sim" and "chi_tra" to
    // "chi" and give them the same title.
    for (const auto& [name, title] : kSpecial) {
        if (code == name) return title;
    }
    const QString base = QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size())).section('_', 0, 0);
    const QLocale::Language language = QLocale::codeToLanguage(base);
    // AnyLanguage is Qt's answer for an unknown code; such a model is listed under its own name.
    if (language != QLocale::AnyLanguage && language != QLocale::C) {
        return QLocale::languageToString(language).toStdString();
    }
    return std::string(code);
}

std::vector<SmartOCRLanguage> SmartOCRLanguages::languages() const {
    // A set, so a model present in both folders is listed once.
    std::set<std::string> codes;
    for (auto& code : TessdataFolders::models(TessdataFolders::container())) codes.insert(std::move(code));
    if (auto system = TessdataFolders::distribution()) {
        for (auto& code : TessdataFolders::models(*system)) codes.insert(std::move(code));
    }
    std::vector<SmartOCRLanguage> list;
    for (const auto& code : codes) list.push_back({code, titleForCode(code)});
    // Titles can coincide, as "deu" and "deu_latf" both give "German"; the code then decides,
    // which keeps the order stable between calls. The comparison is by bytes, so an untranslated
    // lowercase code lands after the capitalised titles.
    std::sort(list.begin(), list.end(), [](const SmartOCRLanguage& a, const SmartOCRLanguage& b) {
        return a.title != b.title ? a.title < b.title : a.code < b.code;
    });
    return list;
}

}  // namespace vellumokit
