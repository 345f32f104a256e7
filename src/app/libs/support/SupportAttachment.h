#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace vellumo {

// One file of a support request, held whole in memory. Each record has an
// identifier of its own, so two records of one file are still two.
struct SupportAttachment {
    QUuid id;
    QString filename;
    QByteArray data;
    QString mimeType;

    // Without a type, the file name's extension gives it.
    SupportAttachment(QString filename, QByteArray data, std::optional<QString> mimeType = std::nullopt);

    // The content of a local file (read whole, up to
    // CappedFileReader::kDefaultCap), named by the URL's last path component.
    // None for a file that is missing, unreadable, too large or not a
    // regular file. Name bytes that are not UTF-8 become replacement
    // characters; the file is still read by its own bytes.
    static std::optional<SupportAttachment> fromURL(const QUrl& url);
};

// The MIME type for a file name or path by its extension (the text after the
// last "." of the last component, case ignored); "application/octet-stream"
// for any other extension and for none.
QString mimeTypeForPathExtension(const QString& name);

}  // namespace vellumo
