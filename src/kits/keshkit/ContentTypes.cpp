/*
 * Translates between uniform type names and MIME types and tests whether a file or a MIME type
 * matches a type name. All lookups go through one constant table. fileConforms() asks the MIME
 * database for the file's type once and then tests the names in turn, passing those without a
 * suffix entry to conforms().
 */
#include "kits/keshkit/ContentTypes.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <array>

namespace keshkit {
namespace {

// One line of the table. A suffix is written in lower case and without its dot, because
// fileConforms() compares it with the lowered suffix of the file.
struct Entry {
    const char* typeName;
    const char* mimeType;
    const char* suffix;  // for types the MIME database does not know, else null
};

// Private types carry our own MIME names.
constexpr std::array kTable{
    Entry{kUTTypePDF, "application/pdf", nullptr},
    Entry{kUTTypePNG, "image/png", nullptr},
    Entry{kUTTypeJPEG, "image/jpeg", nullptr},
    Entry{kUTTypeTIFF, "image/tiff", nullptr},
    Entry{kUTTypeImage, "image/*", nullptr},
    Entry{kUTTypeHTML, "text/html", nullptr},
    Entry{kUTTypePlainText, "text/plain", nullptr},
    Entry{kUTTypeURL, "text/uri-list", nullptr},
    Entry{kUTTypeFileURL, "text/uri-list", nullptr},
    Entry{kUTTypeURLName, "text/x-moz-url-desc", nullptr},
    Entry{kUTTypeData, "application/octet-stream", nullptr},
    Entry{kUTTypeMailEmail, "message/rfc822", nullptr},
    Entry{kUTTypeMailEmlx, "message/x-emlx", "emlx"},
    Entry{kUTTypeThumbnailRow, "application/x-vellumo-thumbnail-row", nullptr},
    Entry{kUTTypeSidecarPDF, "application/x-vellumo-sidecar-pdf", nullptr},
};

// Returns a pointer into the constant table, good for the whole run, or null for an unknown name.
const Entry* entryFor(const QString& typeName) {
    for (const Entry& entry : kTable) {
        if (typeName == QLatin1String(entry.typeName)) return &entry;
    }
    return nullptr;
}

bool isImage(const QMimeType& type) {
    if (type.name().startsWith(QLatin1String("image/"))) return true;
    // A type named outside "image/" still counts if one of its ancestors is an image type.
    for (const QString& parent : type.allAncestors()) {
        if (parent.startsWith(QLatin1String("image/"))) return true;
    }
    return false;
}

}  // namespace

QString ContentTypes::mimeType(const QString& typeName) {
    if (const Entry* entry = entryFor(typeName)) return QString::fromLatin1(entry->mimeType);
    // A slash marks a name that is already a MIME type; uniform type names have none.
    if (typeName.contains(QLatin1Char('/'))) return typeName;
    return {};
}

bool ContentTypes::conforms(const QMimeType& type, const QString& typeName) {
    // An invalid type conforms to nothing, not even to "public.data".
    if (!type.isValid()) return false;
    if (typeName == QLatin1String(kUTTypeData)) return true;
    if (typeName == QLatin1String(kUTTypeImage)) return isImage(type);
    if (typeName == QLatin1String(kUTTypeURL)) {
        // A URL file (".url") or a list of URLs.
        return type.inherits(QStringLiteral("application/x-mswinurl")) || type.inherits(QStringLiteral("text/uri-list"));
    }
    const QString mime = mimeType(typeName);
    // inherits() also follows parent types: "text/html" conforms to "public.plain-text", but not
    // the other way round.
    return !mime.isEmpty() && type.inherits(mime);
}

bool ContentTypes::fileConforms(const std::filesystem::path& path, const QStringList& typeNames) {
    const QString file = QString::fromStdString(path.string());
    // "Note.EMLX" gives "emlx", so the case of the file name does not matter.
    const QString suffix = QFileInfo(file).suffix().toLower();
    QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(file, QMimeDatabase::MatchDefault);
    for (const QString& typeName : typeNames) {
        const Entry* entry = entryFor(typeName);
        if (entry && entry->suffix) {
            if (suffix == QLatin1String(entry->suffix)) return true;
            // For such a type the suffix alone decides; the MIME database is not asked about it,
            // and the next name is tried.
            continue;
        }
        if (conforms(type, typeName)) return true;
    }
    // Reached when no name matched, and also for an empty list of names.
    return false;
}

QStringList ContentTypes::typeNames() {
    QStringList names;
    for (const Entry& entry : kTable) names << QString::fromLatin1(entry.typeName);
    return names;
}

}  // namespace keshkit
