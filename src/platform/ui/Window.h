#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/ui/Responder.h"
#include "platform/ui/Toolbar.h"

class QMimeData;

namespace platform {

class ViewController;

// A document window: a content view controller, a toolbar validated through
// the action router, supplemental action targets, and drops of registered
// types. Main thread only.
class Window : public QMainWindow {
    Q_OBJECT
public:
    enum class DragOperation { none, copy };

    explicit Window(QWidget* parent = nullptr);
    ~Window() override;

    // Shows the controller's view as the window's content (the window then
    // owns the widget). The controller is not owned.
    void setContentViewController(ViewController* controller);
    ViewController* contentViewController() const;
    // Further responders of the chain (not owned; held weakly).
    void setWindowController(Responder* controller) { windowController_ = controller; }
    Responder* windowController() const { return windowController_.get(); }
    void setDocument(Responder* document) { document_ = document; }
    Responder* document() const { return document_.get(); }

    // Made on first use.
    Toolbar* toolbar();
    Toolbar* existingToolbar() const { return toolbar_; }

    // Extra action targets, held weakly; adding one twice changes nothing.
    void registerSupplementalTarget(Responder* target);
    void unregisterSupplementalTarget(Responder* target);
    std::vector<Responder*> supplementalTargets() const;
    // A registered target that answers the action and is shown in a window
    // (a view controller whose view, or a widget that, lies in one), or null.
    virtual Responder* supplementalTargetForAction(std::string_view selector, QObject* sender);

    // Asked when the window is about to close (the close button, close());
    // false keeps it open. Its window controller sets it to ask the document.
    void setShouldClose(std::function<bool()> shouldClose) { shouldClose_ = std::move(shouldClose); }

    // Drops of data with one of these MIME types are offered to
    // draggingEntered() and performDragOperation(); registering replaces the
    // list; an empty list accepts no drops.
    void registerForDraggedTypes(const QStringList& types);
    void unregisterDraggedTypes() { registerForDraggedTypes({}); }
    QStringList registeredDraggedTypes() const { return draggedTypes_; }

signals:
    // The close was accepted; the window hides right after.
    void willClose();

protected:
    // The operation a drag of registered data would do; the base copies.
    virtual DragOperation draggingEntered(const QMimeData* data);
    // Takes the dropped data; the base takes nothing.
    virtual bool performDragOperation(const QMimeData* data);

    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Asks the shouldClose hook; a subclass that handles closes itself calls
    // this one, or its window controller is never asked.
    void closeEvent(QCloseEvent* event) override;

private:
    bool hasRegisteredType(const QMimeData* data) const;

    QPointer<ViewController> contentViewController_;
    WeakResponder windowController_;
    WeakResponder document_;
    QPointer<Toolbar> toolbar_;
    std::vector<WeakResponder> supplementalTargets_;
    QStringList draggedTypes_;
    std::function<bool()> shouldClose_;
};

}  // namespace platform
