/*
 * Looks texts up in the main bundle and fills placeholders in patterns. lc() and lcd() always give
 * a text to show, while localizedString() reports a missing translation as an empty optional, on
 * which localize() builds. lccWithArguments() passes the looked-up text to formatLocalized(),
 * which does the filling alone and needs no bundle.
 */
#include "platform/core/LocalizedString.h"

#include <QLocale>

#include "platform/core/Bundle.h"

namespace platform {
namespace {

// Handed to the lookup as the value for a missing key, so that a key whose
// translation is the key itself still counts as translated.
const QString kNotFound = QStringLiteral("__ZR_NOT_FOUND__");

}  // namespace

QString lc(const QString& key) { return Bundle::main().localizedString(key); }

QString lc(const QString& key, const QString& table) { return Bundle::main().localizedString(key, {}, table); }

QString lcd(const QString& key, const QString& defaultValue, const QString& table) {
    const QString result = Bundle::main().localizedString(key, {}, table);
    // A translation that equals its key looks the same as a missing one here, so it yields the
    // default value too.
    return result == key ? defaultValue : result;
}

QString lccWithArguments(const QString& key, const QStringList& arguments, const QString& table) {
    return formatLocalized(Bundle::main().localizedString(key, {}, table), arguments);
}

QString localizedArgument(long long value) { return QLocale().toString(value); }
QString localizedArgument(unsigned long long value) { return QLocale().toString(value); }
QString localizedArgument(double value) { return QLocale().toString(value, 'g', QLocale::FloatingPointShortest); }

// Goes through the pattern once and never rescans what it has inserted, so a percent sign inside
// an argument stays plain text. Numbered placeholders do not advance the counter of the sequential
// ones.
QString formatLocalized(const QString& pattern, const QStringList& arguments) {
    QString result;
    result.reserve(pattern.size());
    qsizetype next = 0;  // the argument of the next "%@", "%d" or "%ld"
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c != '%' || i + 1 >= pattern.size()) {
            result += c;
            continue;
        }
        const QChar d = pattern[i + 1];
        if (d == '%') {
            result += '%';
            ++i;
        } else if (d.isDigit() && d != '0') {
            // At most two digits are read: "%12" takes the argument at index 11, and "%123" takes
            // the same one followed by a literal 3.
            qsizetype end = i + 1;
            while (end < pattern.size() && end < i + 3 && pattern[end].isDigit()) ++end;
            const qsizetype index = pattern.mid(i + 1, end - i - 1).toLongLong() - 1;
            if (index < arguments.size()) {
                result += arguments[index];
            } else {
                // A placeholder without an argument stays visible as written.
                result += pattern.mid(i, end - i);
            }
            // Stops on the last character used, because the loop adds one more.
            i = end - 1;
        } else if (d == '@' || d == 'd' || (d == 'l' && i + 2 < pattern.size() && pattern[i + 2] == 'd') ||
                   pattern.mid(i, 4) == QLatin1String("%.0f")) {
            // "%.0f" takes its argument as given: callers pass the whole number.
            const qsizetype length = d == 'l' ? 3 : (d == '.' ? 4 : 2);
            if (next < arguments.size()) {
                result += arguments[next++];
            } else {
                result += pattern.mid(i, length);
            }
            i += length - 1;
        } else {
            // Only the percent sign is copied here; the character after it is handled as ordinary
            // text in the next round.
            result += c;
        }
    }
    return result;
}

std::optional<QString> localizedString(const QString& text, const QString& table) {
    const QString found = Bundle::main().localizedString(text, kNotFound, table);
    if (found == kNotFound) return std::nullopt;
    return found;
}

QString localize(const QString& text, const QString& table) {
    if (text.isEmpty()) return text;
    if (auto translation = localizedString(text, table)) {
        QString shown = *translation;
        shown.replace(QStringLiteral("..."), QStringLiteral("…"));
        return shown;
    }
    return text;
}

}  // namespace platform
