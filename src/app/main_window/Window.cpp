/*
 * The document window's handling of input that has to be caught before or beside its widgets:
 * context clicks on the PDF view, accessibility hit tests, drops and pasted data. An
 * application-wide event filter takes context clicks away from the PDF view's inner widgets and
 * passes them to the view's own handler. Drops and pasteboard data go to the pasteboard helper of
 * the QueueViewController, found afresh on each call. Two user defaults, both on unless set
 * otherwise, control the shield and the interception.
 */
#include "app/main_window/Window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QImageReader>
#include <QMimeData>
#include <QMouseEvent>

#include "app/main_controller/QueueViewController.h"
#include "app/pdf_and_thumbnails/ZedodAZAView.h"
#include "kits/keshkit/KeshLog.h"
#include "platform/core/UserDefaults.h"

namespace vellumo {
namespace {

// A key that was never stored counts as on; only a stored value that converts to false switches
// the feature off.
bool switchOn(const char* key) {
    const QVariant value = platform::UserDefaults::standardUserDefaults().objectForKey(key);
    return !value.isValid() || value.toBool();
}

// Null while the window has no content controller or one of another type; callers must check for
// that.
QueueViewController* documentControllerOf(const Window* window) {
    return dynamic_cast<QueueViewController*>(window->contentViewController());
}

// The window's accessibility answer: no child (the window itself) over the
// PDF view, so assistive tools never descend into its inner widgets.
class WindowAccessible : public QAccessibleWidget {
public:
    explicit WindowAccessible(Window* window) : QAccessibleWidget(window, QAccessible::Window) {}

    // Qt passes screen coordinates here, which is what accessibilityHitTest expects.
    QAccessibleInterface* childAt(int x, int y) const override {
        auto* window = static_cast<Window*>(widget());
        if (Window::isZedodAZAAccessibilityShieldEnabled() &&
            window->accessibilityHitTest(QPoint(x, y)) == nullptr) {
            return nullptr;
        }
        return QAccessibleWidget::childAt(x, y);
    }
};

// Qt asks installed factories by class name, going up the class hierarchy, so the name must match
// the one with its namespace. Null leaves the object to other factories.
QAccessibleInterface* windowAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("vellumo::Window")) {
        if (auto* window = qobject_cast<Window*>(object)) return new WindowAccessible(window);
    }
    return nullptr;
}

}  // namespace

Window::Window(QWidget* parent) : platform::Window(parent) {
    // The factory is global to the process, so the static initializer installs it with the first
    // window only.
    static const bool installed = [] {
        QAccessible::installFactory(windowAccessibleFactory);
        return true;
    }();
    (void)installed;
    // Presses are looked at before any widget of the window sees them.
    qApp->installEventFilter(this);
}

Window::~Window() { qApp->removeEventFilter(this); }

QStringList Window::conformingTypes() {
    QStringList types;
    for (const QByteArray& type : QImageReader::supportedMimeTypes()) types << QString::fromLatin1(type);
    types << QStringLiteral("application/pdf");
    return types;
}

bool Window::isZedodAZAAccessibilityShieldEnabled() { return switchOn(zedodAZAAccessibilityShieldKey); }

bool Window::isZedodAZAContextMenuInterceptionEnabled() { return switchOn(zedodAZAContextMenuInterceptionKey); }

// Climbs from the widget itself through its parents, so the PDF view and anything nested in it
// give the same answer; null when the top is reached without one.
ZedodAZAView* Window::zedodAZAViewForView(QWidget* view) {
    for (QWidget* widget = view; widget != nullptr; widget = widget->parentWidget()) {
        if (auto* pdfView = qobject_cast<ZedodAZAView*>(widget)) return pdfView;
    }
    return nullptr;
}

bool Window::isInsideZedodAZAViewSubtree(QWidget* view) { return zedodAZAViewForView(view) != nullptr; }

ZedodAZAView* Window::zedodAZAViewForEvent(QPoint globalPosition) const {
    QWidget* content = centralWidget();
    if (content == nullptr) return nullptr;
    QWidget* hit = content->childAt(content->mapFromGlobal(globalPosition));
    // childAt finds no child on bare content, so the search then starts from the content widget,
    // which may itself be the PDF view.
    return zedodAZAViewForView(hit != nullptr ? hit : content);
}

QVariant Window::name() const {
    // The lock is held while the value is copied out, so a reader never sees a half-written name
    // from setName on another thread.
    std::lock_guard lock(nameMutex_);
    return name_;
}

void Window::setName(const QVariant& name) {
    std::lock_guard lock(nameMutex_);
    name_ = name;
}

Window* Window::validRequestorForSendType(const QString&, const QString& returnType) {
    // Only the type to be returned counts; what the requester would send is ignored.
    if (!disallowContinuity_ && conformingTypes().contains(returnType)) return this;
    return nullptr;
}

bool Window::readSelectionFromPasteboard(const QMimeData* data) {
    if (data == nullptr) return false;
    const QStringList types = conformingTypes();
    bool conforming = false;
    // One readable format is enough, even among others that are not.
    for (const QString& format : data->formats()) conforming = conforming || types.contains(format);
    if (!conforming) return false;
    QueueViewController* controller = documentControllerOf(this);
    return controller != nullptr && controller->pasteboardHelper().handlePasteboard(data);
}

QWidget* Window::accessibilityHitTest(QPoint globalPosition) const {
    QWidget* content = centralWidget();
    if (!isZedodAZAAccessibilityShieldEnabled() || content == nullptr) {
        return QApplication::widgetAt(globalPosition);
    }
    QWidget* hit = content->childAt(content->mapFromGlobal(globalPosition));
    // childAt gives null both on bare content and outside it. The rectangle check tells them
    // apart: inside, the content widget is the hit; outside, there is none.
    if (hit == nullptr) hit = content->rect().contains(content->mapFromGlobal(globalPosition)) ? content : nullptr;
    if (hit != nullptr && isInsideZedodAZAViewSubtree(hit)) return nullptr;
    return hit;
}

Window::DragOperation Window::draggingEntered(const QMimeData* data) {
    QueueViewController* controller = documentControllerOf(this);
    // Accepting here only promises a copy; the data is read in performDragOperation. A refusal
    // logs the offered formats, which helps explain why a drop was not taken.
    if (controller != nullptr && data != nullptr && controller->pasteboardHelper().containsSupportedType(data)) {
        return DragOperation::copy;
    }
    const QStringList types = data != nullptr ? data->formats() : QStringList();
    keshkit::KeshLog::sharedObject().debug("••• [pboard types] = (" + types.join(QStringLiteral(", ")).toStdString() +
                                           ")");
    return DragOperation::none;
}

bool Window::performDragOperation(const QMimeData* data) {
    QueueViewController* controller = documentControllerOf(this);
    return controller != nullptr && data != nullptr && controller->pasteboardHelper().handlePasteboard(data);
}

bool Window::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // Installed on the application, the filter sees events for objects of every window, so all but
    // the widgets of this one are passed straight on.
    if (widget == nullptr || !widget->isWidgetType() || widget->window() != this) {
        return platform::Window::eventFilter(watched, event);
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        // The middle button counts as a context click; Back and Forward do not.
        const bool contextClick = press->button() == Qt::RightButton || press->button() == Qt::MiddleButton;
        if (contextClick && isZedodAZAContextMenuInterceptionEnabled()) {
            const QPoint global = press->globalPosition().toPoint();
            ZedodAZAView* view = zedodAZAViewForView(widget);
            // The widget pressed may lie outside the PDF view's parent chain, for example as an
            // overlay, so the position is tried as well.
            if (view == nullptr) view = zedodAZAViewForEvent(global);
            if (view != nullptr) {
                // A right press is also followed by a ContextMenu event, which would open a second
                // menu. The flag must be set before the handler runs, since that event can arrive
                // while the handler's menu is open. A middle press brings no such event, so it
                // clears the flag.
                swallowContextMenu_ = press->button() == Qt::RightButton;
                view->handleSafeContextMenuEvent(global);
                return true;
            }
        }
    } else if (event->type() == QEvent::ContextMenu && swallowContextMenu_) {
        // The flag is good for one event. A menu asked for from the keyboard uses it up as well
        // but is let through, since only the mouse-made event belongs to the press already
        // handled.
        swallowContextMenu_ = false;
        if (static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse) return true;
    }
    return platform::Window::eventFilter(watched, event);
}

}  // namespace vellumo
