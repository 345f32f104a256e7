/*
 * Builds attachment records from bytes or a local file and picks their MIME type. fromURL turns
 * the URL into a path, reads the bytes under the size cap and calls the constructor without a
 * type, so the table in mimeTypeForPathExtension decides it. A failure on the way gives no
 * attachment and no reason for it.
 */
#include "app/libs/support/SupportAttachment.h"

#include <filesystem>
#include <string>

#include "app/libs/app_crash/CappedFileReader.h"

namespace vellumo {

SupportAttachment::SupportAttachment(QString filename, QByteArray data, std::optional<QString> mimeType)
    : id(QUuid::createUuid()), filename(std::move(filename)), data(std::move(data)) {
    // The parameter was moved from in the initialiser list, so the lookup has to use the member. A
    // type that is passed in is kept as it stands, even when empty.
    this->mimeType = mimeType ? *mimeType : mimeTypeForPathExtension(this->filename);
}

std::optional<SupportAttachment> SupportAttachment::fromURL(const QUrl& url) {
    if (!url.isLocalFile()) return std::nullopt;
    // The path's own bytes, so that a name that is not UTF-8 still opens.
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (path.isEmpty()) return std::nullopt;
    const std::filesystem::path file(path.toStdString());
    std::optional<QByteArray> bytes = CappedFileReader::read(file);
    if (!bytes) return std::nullopt;
    const std::string name = file.filename().string();
    if (name.empty()) return std::nullopt;
    return SupportAttachment(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), std::move(*bytes));
}

QString mimeTypeForPathExtension(const QString& name) {
    const QString last = name.section(QLatin1Char('/'), -1);
    // "trace.1.LOG" gives "log" and so "text/plain"; ".log" has its dot at 0 and "notes." has
    // nothing after it, so both end at the fallback.
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not an extension.
    const QString extension = dot > 0 ? last.mid(dot + 1).toLower() : QString();
    struct Entry {
        const char* extension;
        const char* type;
    };
    static constexpr Entry kTable[] = {
        {"png", "image/png"},       {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},       {"pdf", "application/pdf"},  {"txt", "text/plain"},
        {"log", "text/plain"},      {"zip", "application/zip"},  {"plist", "application/xml"},
        {"xml", "application/xml"}, {"json", "application/json"},
    };
    for (const Entry& entry : kTable) {
        if (extension == QLatin1String(entry.extension)) return QString::fromLatin1(entry.type);
    }
    return QStringLiteral("application/octet-stream");
}

}  // namespace vellumo
