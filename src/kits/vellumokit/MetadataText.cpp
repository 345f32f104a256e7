/*
 * Filters text by code point: the UTF-8 is decoded, code points outside XML's range are dropped,
 * and the rest is encoded again.
 */
#include "kits/vellumokit/MetadataText.h"

#include <QList>
#include <QString>

namespace vellumokit {
namespace {

// The Char production of XML 1.0.
bool xmlCharacter(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

std::string metadataText(std::string_view utf8) {
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    std::u32string kept;
    // UCS-4 keeps a character above U+FFFF whole; as UTF-16 its two surrogates would both fail the
    // test.
    for (char32_t c : text.toUcs4()) {
        if (xmlCharacter(c)) kept.push_back(c);
    }
    return QString::fromUcs4(kept.data(), static_cast<qsizetype>(kept.size())).toStdString();
}

}  // namespace vellumokit
