#pragma once

#include <QMenu>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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

    // Squeeze (MainViewControllerSqueeze.cpp). Main thread.
    // Pops up the menu of squeeze modes at the pointer.
    virtual void doSqueeze(QObject* sender);
    // The chosen menu item's data names the mode ("original", an unknown or
    // missing name: none); every page gets it, then the summary follows.
    virtual void doSqueezeParam(QObject* sender);
    // Queues the page's "File Size Reduction" task.
    void squeezeForPage(const std::string& id, const std::optional<std::string>& mode);
    // Commits and tells the user how the size changed.
    void showSqueezeSummary(std::int64_t oldByteCount);
    virtual void doOpenSqueezePreferences(QObject* sender);
    // The summary's subtitle, none when the size changed by less than half a
    // percent or there is nothing to compare with.
    static std::optional<QString> squeezeSummaryText(std::int64_t oldByteCount, std::int64_t referenceByteCount,
                                                     std::int64_t newByteCount);

    // A user notification titled with the application's name, with an
    // "Open" button and no sound (MainViewControllerNotifications.cpp).
    static void notifyUser(const QString& subtitle, const QString& informativeText = {});

protected:
    QWidget* loadView() override;
    void viewWillAppear() override;
    void viewDidAppear() override;

private:
    QPointer<QMenu> addMenu_;
};

}  // namespace vellumo
