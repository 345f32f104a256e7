/*
 * Builds a widget on demand, ties it to its controller with a dynamic property and an event
 * filter, and turns its show and hide events into the appear and disappear hooks. The set-up
 * happens in view(); controllerForView() reads the property back. The appeared_ flag pairs the
 * hooks, so a hide without an earlier show reports nothing.
 */
#include "platform/ui/ViewController.h"

#include <QEvent>

#include "platform/ui/Window.h"

namespace platform {
namespace {

constexpr const char* kControllerProperty = "platform.viewController";

}  // namespace

ViewController::ViewController(QObject* parent) : QObject(parent) {}

ViewController::~ViewController() {
    if (view_) {
        view_->removeEventFilter(this);
        // A widget owned by a window can outlive the controller, and controllerForView() would
        // then return a dangling pointer.
        view_->setProperty(kControllerProperty, QVariant());
        // A window that shows the widget owns it; an unattached one is ours.
        if (view_->parentWidget() == nullptr) delete view_.data();
    }
}

QWidget* ViewController::view() {
    // Also true after the widget was deleted elsewhere: the next call builds a new one and loads
    // it again.
    if (!view_) {
        QWidget* widget = loadView();
        if (widget == nullptr) widget = new QWidget;
        view_ = widget;
        widget->setProperty(kControllerProperty, QVariant::fromValue(static_cast<QObject*>(this)));
        widget->installEventFilter(this);
        // A widget deleted while shown (its window went) has disappeared too.
        connect(widget, &QObject::destroyed, this, [this] {
            if (!appeared_) return;
            viewWillDisappear();
            appeared_ = false;
            viewDidDisappear();
        });
        // view_ is already set, so an override may call view() without building a second widget.
        viewDidLoad();
    }
    return view_;
}

Window* ViewController::window() const {
    if (!view_) return nullptr;
    return qobject_cast<Window*>(view_->window());
}

ViewController* ViewController::controllerForView(const QWidget* widget) {
    if (widget == nullptr) return nullptr;
    return qobject_cast<ViewController*>(widget->property(kControllerProperty).value<QObject*>());
}

QWidget* ViewController::loadView() { return new QWidget; }

bool ViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && !event->spontaneous()) {
        if (event->type() == QEvent::Show && !appeared_) {
            appeared_ = true;
            viewWillAppear();
            viewDidAppear();
        } else if (event->type() == QEvent::Hide && appeared_) {
            viewWillDisappear();
            appeared_ = false;
            viewDidDisappear();
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace platform
