#pragma once

#include <QMenu>
#include <QPointer>
#include <memory>

#include "app/main_controller/PasteboardController.h"

namespace vellumo {

// The one controller of a document window, built as a chain of layers: the
// processing queue, the PDF view and sidebar, speech, intake, and here the
// add-pages menu, the validation of the document commands and the
// localisation of the window on appearance. Made only by this constructor,
// with the document's manager. Main thread only.
class MainViewController : public PasteboardController {
    Q_OBJECT
public:
    explicit MainViewController(std::shared_ptr<vellumokit::ZedodAZADocumentManagerGeneric> manager,
                                QObject* parent = nullptr);
    ~MainViewController() override;

    // Commands that need pages and an idle queue are enabled only then;
    // everything else is.
    virtual bool validateDocumentAction(const platform::UserInterfaceItem& item);
    bool validateUserInterfaceItem(const platform::UserInterfaceItem& item) override;

    // The menu of ways to add pages; made with the view.
    QMenu* addMenu() const { return addMenu_; }
    void setAddMenu(QMenu* menu) { addMenu_ = menu; }
    // Pops up the add-pages menu below the control that sent it.
    virtual void doAddPages(QObject* sender);

protected:
    QWidget* loadView() override;
    void viewWillAppear() override;
    void viewDidAppear() override;

private:
    QPointer<QMenu> addMenu_;
};

}  // namespace vellumo
