/*
 * Finds a display name for a language code by trying the string table, then Qt's language names,
 * then a fixed fallback.
 */
#include "app/main_controller/VisionLanguageName.h"

#include <QLocale>

#include "platform/core/LocalizedString.h"

namespace vellumo {

QString visionLanguageName(const std::optional<std::string>& code) {
    const QString value = QString::fromStdString(code.value_or("en-US"));
    if (auto name = platform::localizedString(QStringLiteral("vision_") + value)) return *name;
    // Cuts at the first hyphen, then the first underscore: "pt-BR" and "pt_BR" both give "pt".
    const QString language = value.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
    if (!language.isEmpty()) {
        const QLocale::Language found = QLocale::codeToLanguage(language);
        if (found != QLocale::AnyLanguage && found != QLocale::C) return QLocale::languageToString(found);
    }
    return QStringLiteral("English");
}

}  // namespace vellumo
