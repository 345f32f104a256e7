#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include "platform/ui/Responder.h"

namespace platform {

class Document;
class ViewController;
class Window;

// Manages one window of a document: makes it on first use, keeps its title
// on the document's display name and edited state, and when the window is
// closed asks the document (the last window of an edited document asks
// whether to save) and closes the document with its last window.
// Answers "showWindow:" and "performClose:". Main thread only.
class WindowController : public QObject, public Responder {
    Q_OBJECT
public:
    explicit WindowController(QObject* parent = nullptr);
    ~WindowController() override;

    // The window, made now when it is not yet (loadWindow, then windowDidLoad).
    Window* window();
    bool isWindowLoaded() const { return !window_.isNull(); }

    // Shown as the window's content; not owned (a subclass usually owns it).
    void setContentViewController(ViewController* controller);
    ViewController* contentViewController() const;

    // The document whose window this is (held weakly). Document's
    // addWindowController() sets it.
    Document* document() const { return document_.data(); }
    virtual void setDocument(Document* document);

    // Shows the window in front.
    virtual void showWindow(QObject* sender);

    // The name of the window's layout (its object name), empty for none.
    virtual QString windowNibName() const { return {}; }
    // The title shown for the document's name; the base shows the name.
    virtual QString windowTitleForDocumentDisplayName(const QString& displayName) const { return displayName; }
    void synchronizeWindowTitleWithDocumentName();

protected:
    // Makes the window; the base makes a plain Window.
    virtual Window* loadWindow();
    virtual void windowDidLoad() {}
    // Whether the window may close now: the base asks the document's
    // canClose() when this is its last window.
    virtual bool windowShouldClose();
    // The window's close was accepted: the base closes the document with its
    // last window, else leaves the document.
    virtual void windowWillClose();

private:
    bool isLastWindowOfDocument() const;

    QPointer<Window> window_;
    QPointer<ViewController> contentViewController_;
    QPointer<Document> document_;
    QMetaObject::Connection nameConnection_;
    QMetaObject::Connection editedConnection_;
};

}  // namespace platform
