#include "app/pdf_and_thumbnails/SmartThumbnailList.h"

#include "app/main_controller/PDFViewController.h"

namespace vellumo {

SmartThumbnailList::SmartThumbnailList(QObject* parent) : platform::ViewController(parent) {}

SmartThumbnailList::~SmartThumbnailList() = default;

void SmartThumbnailList::setViewController(PDFViewController* controller) { viewController_ = controller; }

QWidget* SmartThumbnailList::loadView() {
    auto* list = new QListView;
    list->setObjectName(QStringLiteral("tableView"));
    tableView_ = list;
    return list;
}

void SmartThumbnailList::reloadData() {
    if (tableView_) tableView_->reset();
}

}  // namespace vellumo
