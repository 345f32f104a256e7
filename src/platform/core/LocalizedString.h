#pragma once

#include <QString>
#include <QStringList>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Text lookups in the main bundle's string tables (the default table unless
// one is named, such as "KeshManager" or "AppMover").

// The translation, or the key itself when there is none.
QString lc(const QString& key);
QString lc(const QString& key, const QString& table);
// The translation, or `defaultValue` when the lookup gives the key back.
QString lcd(const QString& key, const QString& defaultValue, const QString& table = {});
// The translation filled with the arguments: "%1", "%2" ... by position, and
// "%@", "%d", "%ld", "%.0f" in order (so that a key that is its own value is filled
// too); "%%" is a percent sign.
QString lccWithArguments(const QString& key, const QStringList& arguments, const QString& table = {});

// Arguments of lcc as texts; numbers in the user's notation.
inline QString localizedArgument(const QString& value) { return value; }
inline QString localizedArgument(const char* value) { return QString::fromUtf8(value); }
inline QString localizedArgument(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}
inline QString localizedArgument(const std::string& value) { return QString::fromStdString(value); }
QString localizedArgument(long long value);
QString localizedArgument(unsigned long long value);
QString localizedArgument(double value);
template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
QString localizedArgument(T value) {
    if constexpr (std::is_signed_v<T>) {
        return localizedArgument(static_cast<long long>(value));
    } else {
        return localizedArgument(static_cast<unsigned long long>(value));
    }
}

template <typename... Arguments>
QString lcc(const QString& key, const Arguments&... arguments) {
    return lccWithArguments(key, QStringList{localizedArgument(arguments)...});
}

// Fills a pattern as lcc does, without a lookup.
QString formatLocalized(const QString& pattern, const QStringList& arguments);

// The translation of the text in the default table (or the one named), or none.
std::optional<QString> localizedString(const QString& text, const QString& table = {});
// The text for display: an empty text stays empty; a translated one gets its
// "..." as "…"; an untranslated one stays as it is.
QString localize(const QString& text, const QString& table = {});

}  // namespace platform
