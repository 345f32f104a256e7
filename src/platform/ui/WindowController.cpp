/*
 * Creates a window lazily and wires it to a document in both directions. Name and edited changes
 * flow from the document into the title, while close requests flow from the window through
 * windowShouldClose() and then windowWillClose(). Content and document may be set before the
 * window exists; they are stored and applied when window() builds it.
 */
#include "platform/ui/WindowController.h"

#include <algorithm>

#include "platform/ui/Document.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform {

WindowController::WindowController(QObject* parent) : QObject(parent) {
    addAction("showWindow:", [this](QObject* sender) { showWindow(sender); });
    // Goes through the window's close event, so the document is asked just as for the close
    // button.
    addAction("performClose:", [this](QObject*) { window()->close(); });
}

WindowController::~WindowController() {
    // Null when no window was made or when it was already deleted elsewhere.
    if (window_) {
        // Nothing may call back into a controller that is going.
        window_->setShouldClose(nullptr);
        window_->disconnect(this);
        delete window_.data();
    }
}

Window* WindowController::window() {
    if (!window_) {
        Window* window = loadWindow();
        if (window == nullptr) window = new Window;
        // Stored before the set-up, since the title update below needs it and a nested call to
        // window() would otherwise build a second one.
        window_ = window;
        if (const QString name = windowNibName(); !name.isEmpty()) window->setObjectName(name);
        window->setWindowController(this);
        window->setDocument(document_.data());
        if (contentViewController_) window->setContentViewController(contentViewController_);
        window->setShouldClose([this] { return windowShouldClose(); });
        connect(window, &Window::willClose, this, [this] { windowWillClose(); });
        synchronizeWindowTitleWithDocumentName();
        // Comes last, so an override finds the content, document and title in place.
        windowDidLoad();
    }
    return window_;
}

Window* WindowController::loadWindow() { return new Window; }

void WindowController::setContentViewController(ViewController* controller) {
    contentViewController_ = controller;
    if (window_) window_->setContentViewController(controller);
}

ViewController* WindowController::contentViewController() const { return contentViewController_.data(); }

void WindowController::setDocument(Document* document) {
    // Setting the same document again keeps the existing connections.
    if (document_ == document) return;
    // Without this, the previous document would go on triggering title updates. Disconnecting an
    // empty connection does nothing.
    disconnect(nameConnection_);
    disconnect(editedConnection_);
    document_ = document;
    if (document != nullptr) {
        nameConnection_ = connect(document, &Document::displayNameChanged, this,
                                  &WindowController::synchronizeWindowTitleWithDocumentName);
        editedConnection_ = connect(document, &Document::editedChanged, this,
                                    &WindowController::synchronizeWindowTitleWithDocumentName);
    }
    if (window_) {
        window_->setDocument(document);
        synchronizeWindowTitleWithDocumentName();
    }
}

void WindowController::showWindow(QObject*) {
    Window* shown = window();
    shown->show();
    shown->raise();
    shown->activateWindow();
}

void WindowController::synchronizeWindowTitleWithDocumentName() {
    if (!window_ || !document_) return;
    // "[*]" is where Qt shows the modified mark.
    window_->setWindowTitle(windowTitleForDocumentDisplayName(document_->displayName()) + QStringLiteral("[*]"));
    // Follows the title, because Qt expects the placeholder to be there when the window is marked
    // modified. A document named Report gives "Report[*]", and Qt hides the placeholder while
    // nothing is edited.
    window_->setWindowModified(document_->isDocumentEdited());
}

bool WindowController::isLastWindowOfDocument() const {
    if (!document_) return false;
    const auto controllers = document_->windowControllers();
    // With two controllers on the document this is false for both; with this one alone, or an
    // empty list, it is true.
    return std::all_of(controllers.begin(), controllers.end(),
                       [this](const WindowController* other) { return other == this; });
}

bool WindowController::windowShouldClose() {
    // Closing one of several windows loses no work, so the document is asked only for the last.
    if (!document_ || !isLastWindowOfDocument()) return true;
    return document_->canClose();
}

void WindowController::windowWillClose() {
    Document* document = document_.data();
    if (document == nullptr) return;
    if (isLastWindowOfDocument()) {
        // The question was already put by windowShouldClose(), which runs before willClose is
        // emitted.
        document->closeWithoutAsking();
    } else {
        // The document stays open with its other windows.
        document->removeWindowController(this);
    }
}

}  // namespace platform
