#pragma once

#include <QMenu>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/main_controller/PasteboardController.h"
#include "platform/capture/ScreenCapture.h"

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

    // Export and copy text (MainViewControllerExport.cpp,
    // MainViewControllerCopyText.cpp). Main thread.
    // The document's text onto the clipboard, and a notification of its words.
    virtual void doCopyText(QObject* sender);
    // A save panel, then a task that writes the file.
    virtual void doExportJSON(QObject* sender);
    virtual void doExportPlainText(QObject* sender);
    // Shows a save panel for files of the type (a name extension: "json",
    // "txt"), window-modal over the document window; an accepted path goes to
    // the block, whose failure is logged.
    using ExportBlock = std::function<void(const QString& path)>;
    void exportDocument(const QString& type, ExportBlock block);
    // The words of a text: its word segments that hold a letter or a digit.
    static int wordCount(const QString& text);

    // Print and share (MainViewControllerPrint.cpp, MainViewControllerShare.cpp).
    // The print dialog over the document window, then the document's own
    // PDF to the printer; nothing without a window or without pages.
    virtual void doPrint(QObject* sender);
    // A menu at the pointer of ways to hand the document's file on: mail,
    // another application, the clipboard.
    virtual void doShare(QObject* sender);

    // A user notification titled with the application's name, with an
    // "Open" button and no sound (MainViewControllerNotifications.cpp).
    static void notifyUser(const QString& subtitle, const QString& informativeText = {});

    // Screen capture (MainViewControllerScreenshot.cpp). Returns at once; the
    // capture's page is added when the capture ends. One at a time: the
    // command is disabled meanwhile.
    void doAddFromScreenShot(QObject* sender) override;
    bool isTakingScreenShot() const { return screenCapture_ && screenCapture_->isRunning(); }
    // Whether the window was sent back for the capture under way.
    bool isOrderedOutForScreenShot() const { return orderedOutForScreenShot_; }
    bool validateMenuItem(const platform::UserInterfaceItem& item) override;

protected:
    QWidget* loadView() override;
    void viewWillAppear() override;
    void viewDidAppear() override;

private:
    void screenShotEnded(const QString& target, const platform::ScreenCapture::Result& result);
    void restoreAfterScreenShot();

    QPointer<QMenu> addMenu_;
    std::unique_ptr<platform::ScreenCapture> screenCapture_;
    bool orderedOutForScreenShot_ = false;
};

}  // namespace vellumo
