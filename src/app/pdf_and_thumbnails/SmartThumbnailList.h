#pragma once

#include <QListView>
#include <QPointer>

#include "platform/ui/ViewController.h"

namespace vellumo {

class PDFViewController;

// The sidebar of a document window: the document's pages as thumbnails, one
// row per page and a footer row last. Reaches the document only through its
// PDF view controller. Main thread only.
class SmartThumbnailList : public platform::ViewController {
    Q_OBJECT
public:
    explicit SmartThumbnailList(QObject* parent = nullptr);
    ~SmartThumbnailList() override;

    // Held weakly; set by the controller each time its view appears.
    PDFViewController* viewController() const { return viewController_; }
    void setViewController(PDFViewController* controller);

    // Null until the view is loaded.
    QListView* tableView() const { return tableView_; }
    // Reloads every row.
    void reloadData();

protected:
    QWidget* loadView() override;

private:
    QPointer<PDFViewController> viewController_;
    QPointer<QListView> tableView_;
};

}  // namespace vellumo
