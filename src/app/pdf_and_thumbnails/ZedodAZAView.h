#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>

#include "kits/vellumokit/document/ZedodAZADocumentManagerGeneric.h"
#include "platform/pdf/PDFView.h"
#include "platform/ui/Responder.h"

class QMenu;
class QMimeData;

namespace vellumo {

class MainViewController;
class Window;

// The PDF view of a document window. On top of the platform view it offers
// page tasks (Rotate Left, Rotate Right, Delete Page) at the top of its
// context menu, the display commands with their check marks, keeps the
// display mode and the fit in the shared settings so that every document
// opens with the last choice, and hands drops to its window. Main thread only.
class ZedodAZAView : public platform::PDFView, public platform::Responder {
    Q_OBJECT
public:
    explicit ZedodAZAView(QWidget* parent = nullptr);
    ~ZedodAZAView() override;

    // The page under the last context-menu click, as the document manager
    // counts it, or NotFound (also when no controller was found).
    std::int64_t lastPageIndex() const { return lastPageIndex_; }
    // The id of that page, which its task acts on.
    const std::string& lastPageId() const { return lastPageId_; }
    // True once the stored settings are restored; before that, display-mode
    // and fit changes are ignored.
    bool didInit() const { return didInit_; }

    // Changes after set-up are stored in the shared settings.
    void setDisplayMode(int mode) override;
    void setAutoScales(bool autoScales) override;

    // After the view is built: restores the stored settings on the next turn
    // of the main queue.
    void awakeFromNib();

    // The base menu with the page tasks at the top.
    QMenu* menuForEvent(QPoint viewportPoint) override;
    // A context click the window handed over (right or middle button).
    void handleSafeContextMenuEvent(QPoint globalPosition);
    void showContextMenu(QPoint globalPosition);
    // Leaves the widget and everything inside it out of the accessibility tree.
    static void hideFromAccessibility(QWidget* view);
    static bool isHiddenFromAccessibility(const QWidget* view);

    void setPDFDisplayModeSingle(QObject* sender);
    void setPDFDisplayModeSingleContinuous(QObject* sender);
    void setPDFDisplayModeTwoUp(QObject* sender);
    void setPDFDisplayModeTwoUpContinuous(QObject* sender);
    void togglePDFAutoScales(QObject* sender);
    void setPDFActualSize(QObject* sender);
    void doPDFPageRotateLeft(QObject* sender);
    void doPDFPageRotateRight(QObject* sender);
    void doPDFPageRemove(QObject* sender);

    bool validateMenuItem(const platform::UserInterfaceItem& item) override;

    // Runs the body; its result when it ran to its end, true when it threw a
    // platform exception (logged as a warning).
    static bool zvTryCatching(const std::function<bool()>& body);

    // The controller of this view's document: the content view controller of
    // its window when that is a document window. Null otherwise.
    MainViewController* documentController() const;
    // The id of a page shown here (by index in the shown document) in the
    // controller's current document, found by the page's identity; empty when
    // there is no controller or the page is no longer there.
    std::string managerPageId(int viewPageIndex, std::int64_t* managerIndex = nullptr) const;

protected:
    void rightMouseDown(QMouseEvent* event) override;
    void mouseDown(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void restoreViewSettings();
    void queuePageTask(int action);
    void registerWithWindow();
    void unregisterFromWindow();
    Window* documentWindow() const;

    std::int64_t lastPageIndex_ = vellumokit::NotFound;
    std::string lastPageId_;
    bool didInit_ = false;
    QPointer<Window> registeredWindow_;
};

}  // namespace vellumo
