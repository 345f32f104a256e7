/*
 * A main window that hosts a controller's widget, keeps a list of weakly held action targets, and
 * filters drags and closes before passing them on. Drag events are first matched against the
 * registered MIME types, and only then reach the overridable drag methods. A close request first
 * asks the hook and, once accepted, emits willClose so that listeners can tidy up.
 */
#include "platform/ui/Window.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <algorithm>

#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"

namespace platform {

Window::Window(QWidget* parent) : QMainWindow(parent) {}

Window::~Window() = default;

void Window::setContentViewController(ViewController* controller) {
    // The old content goes back to its controller, which owns it again.
    if (QWidget* old = takeCentralWidget()) old->setParent(nullptr);
    contentViewController_ = controller;
    if (controller != nullptr) {
        // The main window becomes the parent of the widget here, which is why the old one had to
        // be detached first: replacing a central widget that is still in place deletes it.
        setCentralWidget(controller->view());
        // In a shown window the new content appears now, not at the next turn
        // of the event loop.
        if (isVisible()) controller->view()->show();
    }
}

ViewController* Window::contentViewController() const { return contentViewController_.data(); }

Toolbar* Window::toolbar() {
    // The pointer clears itself when the toolbar is deleted, so the next call makes and adds a new
    // one.
    if (!toolbar_) {
        toolbar_ = new Toolbar(this);
        addToolBar(toolbar_);
    }
    return toolbar_;
}

void Window::registerSupplementalTarget(Responder* target) {
    if (target == nullptr) return;
    // Targets that have gone are dropped on each registration, so the list does not fill up with
    // dead entries.
    std::erase_if(supplementalTargets_, [](const WeakResponder& held) { return held.get() == nullptr; });
    for (const auto& held : supplementalTargets_) {
        if (held.references(target)) return;
    }
    supplementalTargets_.emplace_back(target);
}

void Window::unregisterSupplementalTarget(Responder* target) {
    std::erase_if(supplementalTargets_,
                  [target](const WeakResponder& held) { return held.get() == nullptr || held.references(target); });
}

std::vector<Responder*> Window::supplementalTargets() const {
    std::vector<Responder*> list;
    for (const auto& held : supplementalTargets_) {
        if (Responder* target = held.get()) list.push_back(target);
    }
    return list;
}

// The first match in registration order wins. Being shown in some Window is enough; it need not be
// this one, nor need the widget be visible.
Responder* Window::supplementalTargetForAction(std::string_view selector, QObject*) {
    for (Responder* target : supplementalTargets()) {
        if (!target->respondsToAction(selector)) continue;
        const QWidget* widget = nullptr;
        if (auto* controller = dynamic_cast<ViewController*>(target)) {
            // Checked first because view() would otherwise build the widget just to answer a
            // lookup.
            if (controller->isViewLoaded()) widget = controller->view();
        } else {
            widget = dynamic_cast<const QWidget*>(target);
        }
        if (widget != nullptr && qobject_cast<const Window*>(widget->window()) != nullptr) return target;
    }
    return nullptr;
}

void Window::registerForDraggedTypes(const QStringList& types) {
    draggedTypes_ = types;
    setAcceptDrops(!types.isEmpty());
}

Window::DragOperation Window::draggingEntered(const QMimeData*) { return DragOperation::copy; }

bool Window::performDragOperation(const QMimeData*) { return false; }

bool Window::hasRegisteredType(const QMimeData* data) const {
    if (data == nullptr) return false;
    const QStringList formats = data->formats();
    // One shared type is enough: with text/plain and image/png registered, a drag offering
    // text/html and image/png passes. An empty list matches nothing.
    return std::any_of(draggedTypes_.begin(), draggedTypes_.end(),
                       [&](const QString& type) { return formats.contains(type); });
}

void Window::dragEnterEvent(QDragEnterEvent* event) {
    // The type check comes first, so draggingEntered() never sees null or unregistered data.
    if (hasRegisteredType(event->mimeData()) && draggingEntered(event->mimeData()) == DragOperation::copy) {
        // Set explicitly, because the source may propose a move and would then remove its own data
        // after the drop.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void Window::dragMoveEvent(QDragMoveEvent* event) {
    // Moves repeat only the type check; draggingEntered() is asked on entry alone.
    if (hasRegisteredType(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void Window::dropEvent(QDropEvent* event) {
    if (!hasRegisteredType(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    if (performDragOperation(event->mimeData())) {
        event->accept();
    } else {
        event->ignore();
    }
}

void Window::closeEvent(QCloseEvent* event) {
    // A copy: the answer may replace the hook.
    if (auto shouldClose = shouldClose_; shouldClose && !shouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
    emit willClose();
}

}  // namespace platform
