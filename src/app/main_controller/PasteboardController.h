#pragma once

#include "app/main_controller/SpeakViewController.h"
#include "kits/keshkit/KeshPasteboardDelegate.h"

namespace vellumo {

// The intake layer of the document's controller: what the pasteboard reader
// hands over (pasted, dropped, opened and served content) becomes pages.
// Content this layer does not take is answered as not handled.
class PasteboardController : public SpeakViewController, public keshkit::KeshPasteboardDelegate {
    Q_OBJECT
public:
    explicit PasteboardController(std::shared_ptr<vellumokit::ZedodAZADocumentManagerGeneric> manager,
                                  QObject* parent = nullptr);

    bool handlePasteboardDataFromUrls(const std::optional<QList<QUrl>>& urls, const QVariant& context) override;
    bool handlePasteboardData(const std::optional<QByteArray>& data, keshkit::KeshContentType type,
                              const QVariant& context) override;
};

}  // namespace vellumo
