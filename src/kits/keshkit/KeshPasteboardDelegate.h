#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <QVariant>
#include <optional>

#include "kits/keshkit/KeshContentType.h"

namespace keshkit {

// What KeshPasteboard calls back, on the main thread. `context` is the
// reader's: the MIME type the content was read from, for log lines.
class KeshPasteboardDelegate {
public:
    virtual ~KeshPasteboardDelegate() = default;
    // File URLs and http(s) addresses, in the pasteboard's order.
    virtual bool handlePasteboardDataFromUrls(const std::optional<QList<QUrl>>& urls, const QVariant& context) = 0;
    // One piece of data and its classification.
    virtual bool handlePasteboardData(const std::optional<QByteArray>& data, KeshContentType type,
                                      const QVariant& context) = 0;
};

}  // namespace keshkit
