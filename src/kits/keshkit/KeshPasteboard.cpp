/*
 * Chooses one piece of content from a QMimeData and passes it to the delegate. read() tries the
 * formats in a fixed order, stops at the first that yields something, and records the bytes or
 * URLs with the format name in a Content. handlePasteboard() turns that Content into a single
 * delegate call on the main thread. containsSupportedType() answers beforehand from format names
 * and URLs, without fetching the data formats' bytes; it shares the type lists and acceptedUrls()
 * with read(), so a change to either affects both.
 */
#include "kits/keshkit/KeshPasteboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include "kits/keshkit/ContentTypes.h"
#include "kits/keshkit/FileManager.h"
#include "platform/core/MainQueue.h"

namespace keshkit {
namespace {

// Qt's format name for an image it holds decoded. read() reports this name even though the bytes
// it delivers are PNG.
const QString kQtImage = QStringLiteral("application/x-qt-image");

struct Typed {
    QString mime;
    KeshContentType type;
};

// The order is a preference: read() takes the first entry that has data. Types named here are left
// out of otherImageTypes(), so image/png is never classified as the general KeshContentTypeImage.
const QList<Typed>& leadingTypes() {
    static const QList<Typed> types{
        {ContentTypes::mimeType(kUTTypeSidecarPDF), KeshContentTypeSidecarPDF},
        {ContentTypes::mimeType(kUTTypePDF), KeshContentTypePDF},
        {ContentTypes::mimeType(kUTTypePNG), KeshContentTypePNG},
        {ContentTypes::mimeType(kUTTypeJPEG), KeshContentTypeJPEG},
        {ContentTypes::mimeType(kUTTypeTIFF), KeshContentTypeTIFF},
    };
    return types;
}

const QString& mailType() {
    static const QString type = ContentTypes::mimeType(kUTTypeMailEmail);
    return type;
}
const QString& urlListType() {
    static const QString type = ContentTypes::mimeType(kUTTypeURL);
    return type;
}
const QString& htmlType() {
    static const QString type = ContentTypes::mimeType(kUTTypeHTML);
    return type;
}

// The other image types Qt can read here.
const QStringList& otherImageTypes() {
    // Computed once, on first use; image plugins that turn up later are not noticed.
    static const QStringList types = [] {
        QStringList found;
        for (const QByteArray& mime : QImageReader::supportedMimeTypes()) {
            const QString name = QString::fromLatin1(mime);
            if (!name.startsWith(QLatin1String("image/"))) continue;
            bool leading = false;
            for (const Typed& typed : leadingTypes()) leading = leading || typed.mime == name;
            if (!leading && !found.contains(name)) found << name;
        }
        return found;
    }();
    return types;
}

bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// Keeps the order and any duplicates. A file URL, a mailto: link and an https address give the
// first and the third.
QList<QUrl> acceptedUrls(const QMimeData* data) {
    QList<QUrl> urls;
    for (const QUrl& url : data->urls()) {
        if ((url.isLocalFile() && !url.toLocalFile().isEmpty()) || isWebAddress(url)) urls << url;
    }
    return urls;
}

QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

QStringList KeshPasteboard::supportedTypes() {
    QStringList types;
    for (const Typed& typed : leadingTypes()) types << typed.mime;
    types << otherImageTypes() << kQtImage << mailType() << urlListType() << htmlType();
    return types;
}

KeshPasteboard::Content KeshPasteboard::read(const QMimeData* data) {
    Content content;
    if (data == nullptr) return content;
    auto found = [&](const QString& format, KeshContentType type, QByteArray bytes) {
        content.kind = Content::Kind::data;
        content.format = format;
        content.type = type;
        content.data = std::move(bytes);
        return content;
    };
    for (const Typed& typed : leadingTypes()) {
        if (!data->hasFormat(typed.mime)) continue;
        QByteArray bytes = data->data(typed.mime);
        if (!bytes.isEmpty()) return found(typed.mime, typed.type, std::move(bytes));
    }
    // Among these types the source's own order decides, not the order of supportedTypes().
    for (const QString& format : data->formats()) {
        if (!otherImageTypes().contains(format)) continue;
        QByteArray bytes = data->data(format);
        if (!bytes.isEmpty()) return found(format, KeshContentTypeImage, std::move(bytes));
    }
    // Comes after the encoded formats, so bytes the source already offers are passed on unchanged
    // and only a decoded image is encoded here.
    if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull()) return found(kQtImage, KeshContentTypePNG, pngOf(image));
    }
    if (data->hasFormat(mailType())) {
        QByteArray bytes = data->data(mailType());
        if (!bytes.isEmpty()) return found(mailType(), KeshContentTypeMail, std::move(bytes));
    }
    if (data->hasUrls()) {
        QList<QUrl> urls = acceptedUrls(data);
        // When every URL was dropped, the search goes on: an ftp link with HTML beside it arrives
        // as the HTML.
        if (!urls.isEmpty()) {
            content.kind = Content::Kind::urls;
            content.format = urlListType();
            content.urls = std::move(urls);
            return content;
        }
    }
    if (data->hasFormat(htmlType())) {
        QByteArray bytes = data->data(htmlType());
        if (!bytes.isEmpty()) return found(htmlType(), KeshContentTypeWeb, std::move(bytes));
    }
    return content;
}

bool KeshPasteboard::containsSupportedType(const QMimeData* data) const {
    if (data == nullptr) return false;
    for (const QString& format : data->formats()) {
        // The URL list format alone proves nothing, since its addresses may all have refused
        // schemes; the loop below looks at the URLs themselves.
        if (format != urlListType() && supportedTypes().contains(format)) return true;
    }
    if (data->hasImage()) return true;
    static const QStringList importable{kUTTypePDF, kUTTypeImage, kUTTypeHTML, kUTTypeMailEmail, kUTTypeMailEmlx};
    for (const QUrl& url : acceptedUrls(data)) {
        if (isWebAddress(url) || FileManager::zrIsFile(url, importable)) return true;
    }
    return false;
}

bool KeshPasteboard::handlePasteboard(const QMimeData* data) {
    if (delegate_ == nullptr) return false;
    const Content content = read(data);
    if (content.kind == Content::Kind::nothing) return false;
    KeshPasteboardDelegate* delegate = delegate_;
    bool handled = false;
    // sync() returns only after the block has run, so the block may refer to content and handled
    // on this stack.
    platform::MainQueue::sync([&] {
        const QVariant context(content.format);
        if (content.kind == Content::Kind::urls) {
            handled = delegate->handlePasteboardDataFromUrls(content.urls, context);
        } else {
            handled = delegate->handlePasteboardData(content.data, content.type, context);
        }
    });
    return handled;
}

const QMimeData* KeshPasteboard::generalPasteboard() {
    // The clipboard needs a QGuiApplication; with no application, or a plain QCoreApplication, the
    // cast gives null. The returned data belongs to the clipboard and must not be deleted or kept
    // once its contents change.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return nullptr;
    return QGuiApplication::clipboard()->mimeData();
}

}  // namespace keshkit
