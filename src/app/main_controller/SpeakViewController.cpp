#include "app/main_controller/SpeakViewController.h"

namespace vellumo {

SpeakViewController::SpeakViewController(std::shared_ptr<vellumokit::ZedodAZADocumentManagerGeneric> manager,
                                         QObject* parent)
    : PDFViewController(std::move(manager), parent) {}

bool SpeakViewController::validateMenuItem(const platform::UserInterfaceItem& item) {
    return PDFViewController::validateMenuItem(item);
}

}  // namespace vellumo
