#pragma once

#include <QByteArray>
#include <QVariantMap>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// XML property lists through libplist. Values are the QVariant forms of the
// settings types: bool, qlonglong, double, QString, QByteArray, QDateTime,
// QVariantList and QVariantMap. libplist 2.2 keeps integers unsigned, so
// signed values travel through a cast both ways.
class PropertyList {
public:
    // None, with `error` set, when the bytes are no property list or their
    // root is not a dictionary.
    static std::optional<QVariantMap> parse(const QByteArray& bytes, std::string* error = nullptr);
    static QByteArray toXml(const QVariantMap& values);

    enum class ReadStatus { ok, missing, unreadable };
    struct ReadResult {
        ReadStatus status = ReadStatus::missing;
        QVariantMap values;
        std::string error;
    };
    static ReadResult readFile(const std::filesystem::path& file);
    // Writes a complete file beside the old one (mode 0600), flushes it and
    // renames it into place, so readers see the old or the new file, never
    // a part.
    static bool writeFileAtomically(const std::filesystem::path& file, const QVariantMap& values,
                                    std::string* error = nullptr);
};

}  // namespace platform
