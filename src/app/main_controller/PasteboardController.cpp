#include "app/main_controller/PasteboardController.h"

#include "app/libs/logging_common/Log.h"

namespace vellumo {

PasteboardController::PasteboardController(std::shared_ptr<vellumokit::ZedodAZADocumentManagerGeneric> manager,
                                           QObject* parent)
    : SpeakViewController(std::move(manager), parent) {}

bool PasteboardController::handlePasteboardDataFromUrls(const std::optional<QList<QUrl>>& urls, const QVariant&) {
    log().info("Pasteboard URLs not taken: " + std::to_string(urls ? urls->size() : 0) + " given");
    return false;
}

bool PasteboardController::handlePasteboardData(const std::optional<QByteArray>& data, keshkit::KeshContentType type,
                                                const QVariant&) {
    log().info("Pasteboard data not taken: type " + std::to_string(int(type)) + ", " +
               std::to_string(data ? data->size() : 0) + " bytes");
    return false;
}

}  // namespace vellumo
