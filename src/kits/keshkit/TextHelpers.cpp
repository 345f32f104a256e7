#include "kits/keshkit/TextHelpers.h"

#include <QList>
#include <QUrlQuery>
#include <algorithm>

namespace keshkit {

bool contains(const QString& text, const QString& part) { return !part.isEmpty() && text.contains(part); }

bool contains(std::string_view text, std::string_view part) {
    return !part.empty() && text.find(part) != std::string_view::npos;
}

bool contains(const char* text, const char* part) {
    return contains(std::string_view(text ? text : ""), std::string_view(part ? part : ""));
}

QString sliceFrom(const QString& text, std::int64_t from, std::int64_t to) {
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
        if (!name.isEmpty()) items.insert(name, value);
    }
    return items;
}

}  // namespace keshkit
