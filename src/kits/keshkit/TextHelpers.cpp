/*
 * Stateless text routines: substring tests, slices, query parsing and number formatting. The UTF-8
 * slice and the C string test convert their arguments and defer to a sibling overload.
 */
#include "kits/keshkit/TextHelpers.h"

#include <QList>
#include <QUrlQuery>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace keshkit {

bool contains(const QString& text, const QString& part) { return !part.isEmpty() && text.contains(part); }

bool contains(std::string_view text, std::string_view part) {
    return !part.empty() && text.find(part) != std::string_view::npos;
}

// Null counts as empty text, so a null part is never found.
bool contains(const char* text, const char* part) {
    return contains(std::string_view(text ? text : ""), std::string_view(part ? part : ""));
}

QString sliceFrom(const QString& text, std::int64_t from, std::int64_t to) {
    // A character outside the basic plane takes two QChars but one entry here, so positions index
    // this list directly. With three characters, -3 to 2 is clamped to 0 to 2.
    const QList<uint> characters = text.toUcs4();
    const std::int64_t size = characters.size();
    from = std::clamp<std::int64_t>(from, 0, size);
    to = std::clamp<std::int64_t>(to, 0, size);
    if (to <= from) return {};
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()) + from, to - from);
}

std::string sliceFrom(std::string_view text, std::int64_t from, std::int64_t to) {
    const QString slice = sliceFrom(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), from, to);
    return slice.toStdString();
}

QMap<QString, QString> parseQuery(const QString& query) {
    QString text = query;
    if (text.startsWith(QLatin1Char('?'))) text.remove(0, 1);
    QMap<QString, QString> items;
    const QUrlQuery parsed(text);
    for (const auto& [name, value] : parsed.queryItems(QUrl::FullyDecoded)) {
        // insert() replaces an earlier value, so "a=1&a=2" gives "2". The map sorts by name and
        // loses the query's order.
        if (!name.isEmpty()) items.insert(name, value);
    }
    return items;
}

std::string decimalText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Fixed notation of the tiniest doubles takes some 330 characters, which fits.
    char buffer[400];
    // Fixed notation, as few digits as read back the same value.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc()) return std::to_string(value);
    std::string text(buffer, end);
    // 10 is written as "10" and becomes "10.0".
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string decimalPairText(double first, double second) {
    return "(" + decimalText(first) + ", " + decimalText(second) + ")";
}

}  // namespace keshkit
