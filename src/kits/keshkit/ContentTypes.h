#pragma once

#include <QMimeType>
#include <QString>
#include <QStringList>
#include <filesystem>

namespace keshkit {

// Type names of pasteboard data and files, as the callers write them:
// reverse-DNS names that stay the same whatever MIME type a desktop gives the
// data; ContentTypes maps them to MIME types.
inline constexpr const char* kUTTypePDF = "com.adobe.pdf";
inline constexpr const char* kUTTypePNG = "public.png";
inline constexpr const char* kUTTypeJPEG = "public.jpeg";
inline constexpr const char* kUTTypeTIFF = "public.tiff";
inline constexpr const char* kUTTypeImage = "public.image";
inline constexpr const char* kUTTypeHTML = "public.html";
inline constexpr const char* kUTTypePlainText = "public.plain-text";
inline constexpr const char* kUTTypeURL = "public.url";
inline constexpr const char* kUTTypeFileURL = "public.file-url";
inline constexpr const char* kUTTypeURLName = "public.url-name";
inline constexpr const char* kUTTypeData = "public.data";
inline constexpr const char* kUTTypeMailEmail = "com.apple.mail.email";
inline constexpr const char* kUTTypeMailEmlx = "com.apple.mail.emlx";
inline constexpr const char* kUTTypeThumbnailRow = "private.thumbnail-row";
inline constexpr const char* kUTTypeSidecarPDF = "private.sidecar-pdf";

// The one table from those type names to MIME types, for pasteboard data
// (QMimeData formats) and for files (QMimeDatabase, by name and content).
class ContentTypes {
public:
    // The MIME type of a type name; a MIME type name passes unchanged; an
    // unknown name gives an empty text.
    static QString mimeType(const QString& typeName);
    // Whether a MIME type conforms to a type name (or MIME type): the same
    // type or one it inherits from; every image type conforms to
    // "public.image" and every type to "public.data".
    static bool conforms(const QMimeType& type, const QString& typeName);
    // Whether the file at `path` conforms to one of the type names; its type
    // is found from its name and content. Types that the MIME database does
    // not know ("com.apple.mail.emlx") are recognised by their suffix.
    static bool fileConforms(const std::filesystem::path& path, const QStringList& typeNames);
    // The type names of the table, in its order.
    static QStringList typeNames();
};

}  // namespace keshkit
