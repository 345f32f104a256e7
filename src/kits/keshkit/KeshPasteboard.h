#pragma once

#include <QByteArray>
#include <QList>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "kits/keshkit/KeshContentType.h"
#include "kits/keshkit/KeshPasteboardDelegate.h"

namespace keshkit {

// Reads clipboard and drop data (QMimeData) and hands the first supported
// content to its delegate. Types are tried in this order:
//   our sidecar-PDF type                     -> KeshContentTypeSidecarPDF (8)
//   application/pdf                          -> KeshContentTypePDF (1)
//   image/png, image/jpeg, image/tiff        -> 2, 3, 4
//   any other image type Qt reads, and Qt's
//   own image (delivered as PNG bytes)       -> 5 (Qt's image: 2)
//   message/rfc822                           -> KeshContentTypeMail (6)
//   text/uri-list: file URLs and http(s)     -> the delegate's URL call
//   addresses; other schemes are dropped
//   text/html                                -> KeshContentTypeWeb (7)
// Image data comes before URLs, so an image dragged from a browser arrives
// as the image, not its address; URLs come before HTML, so a dragged link
// arrives as the address. Empty data counts as absent.
class KeshPasteboard {
public:
    // Not owned: the delegate owns the reader.
    KeshPasteboardDelegate* delegate() const { return delegate_; }
    void setDelegate(KeshPasteboardDelegate* delegate) { delegate_ = delegate; }

    // The MIME types read, in the order they are tried, for drop targets.
    static QStringList supportedTypes();

    // Whether the data holds something this reader takes: a supported data
    // type, or a URL list with an http(s) address or a file of a kind that
    // can be imported (PDF, image, HTML, e-mail message).
    bool containsSupportedType(const QMimeData* data) const;

    // Reads the data and calls the delegate with the first supported content
    // on the main thread (inline when called there, else waiting for it);
    // answers the delegate's answer, false when nothing was supported or
    // there is no delegate.
    bool handlePasteboard(const QMimeData* data);

    // The system clipboard's current data (main thread only), or null.
    static const QMimeData* generalPasteboard();

    // What handlePasteboard found, before calling the delegate.
    struct Content {
        enum class Kind { nothing, data, urls } kind = Kind::nothing;
        QByteArray data;
        KeshContentType type = KeshContentType(0);
        QList<QUrl> urls;
        QString format;
    };
    static Content read(const QMimeData* data);

private:
    KeshPasteboardDelegate* delegate_ = nullptr;
};

}  // namespace keshkit
