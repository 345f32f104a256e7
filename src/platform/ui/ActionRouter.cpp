/*
 * Finds the responder for a command by walking outwards from the focus widget through the window's
 * responders to the application delegate. The selector text is kept as a property on the QAction,
 * so triggering and validation read the same value and look up the target afresh each time.
 * Sending and validating both go through targetForAction(), which means an item is judged by the
 * responder that would receive its command at that moment.
 */
#include "platform/ui/ActionRouter.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <algorithm>

#include "platform/ui/Responder.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform {
namespace {

constexpr const char* kSelectorProperty = "platform.selector";

// A function-local static is made on first use, so the slot does not depend on the order of static
// initialisation.
WeakResponder& delegateSlot() {
    static WeakResponder delegate;
    return delegate;
}

// The cast gives null when no window is active or the active one is not a platform Window; the
// lookup then goes straight to the application delegate.
Window* resolve(Window* window) {
    if (window != nullptr) return window;
    return qobject_cast<Window*>(QApplication::activeWindow());
}

// Skips null and keeps the first position of a repeated responder: a content view controller
// already found through the focus widget is not listed again.
void append(std::vector<Responder*>& list, Responder* responder) {
    if (responder != nullptr && std::find(list.begin(), list.end(), responder) == list.end()) {
        list.push_back(responder);
    }
}

}  // namespace

void ActionRouter::setApplicationDelegate(Responder* delegate) { delegateSlot() = WeakResponder(delegate); }

Responder* ActionRouter::applicationDelegate() { return delegateSlot().get(); }

std::vector<Responder*> ActionRouter::chain(Window* window) {
    std::vector<Responder*> list;
    window = resolve(window);
    if (window != nullptr) {
        for (QWidget* widget = window->focusWidget(); widget != nullptr && widget != window;
             widget = widget->parentWidget()) {
            append(list, ViewController::controllerForView(widget));
        }
        // Every supplemental target is listed here whatever it answers, whereas targetForAction()
        // lets the window pick one for the selector and sender.
        for (Responder* target : window->supplementalTargets()) append(list, target);
        append(list, window->contentViewController());
        append(list, window->windowController());
        append(list, window->document());
    }
    append(list, applicationDelegate());
    return list;
}

// Follows the order of chain() but stops at the first responder that answers, without building the
// list.
Responder* ActionRouter::targetForAction(std::string_view selector, Window* window, QObject* sender) {
    window = resolve(window);
    if (window != nullptr) {
        // Supplemental targets count only while they are shown in a window.
        for (QWidget* widget = window->focusWidget(); widget != nullptr && widget != window;
             widget = widget->parentWidget()) {
            if (auto* controller = ViewController::controllerForView(widget);
                controller != nullptr && controller->respondsToAction(selector)) {
                return controller;
            }
        }
        if (Responder* target = window->supplementalTargetForAction(selector, sender)) return target;
        // The cast gives the braced list a single element type; deduction fails when the pointer
        // types differ.
        for (Responder* responder : {static_cast<Responder*>(window->contentViewController()), window->windowController(),
                                     window->document()}) {
            if (responder != nullptr && responder->respondsToAction(selector)) return responder;
        }
    }
    if (Responder* delegate = applicationDelegate(); delegate != nullptr && delegate->respondsToAction(selector)) {
        return delegate;
    }
    return nullptr;
}

bool ActionRouter::sendAction(std::string_view selector, QObject* sender, Window* window) {
    Responder* target = targetForAction(selector, window, sender);
    // Also false when the target was found but tryToPerform() reports failure.
    return target != nullptr && target->tryToPerform(selector, sender);
}

void ActionRouter::setSelector(QAction* action, std::string_view selector) {
    // The size is passed along because a string_view need not end in a null character.
    action->setProperty(kSelectorProperty, QString::fromUtf8(selector.data(), static_cast<qsizetype>(selector.size())));
}

std::string ActionRouter::selector(const QAction* action) {
    return action->property(kSelectorProperty).toString().toStdString();
}

// Each call adds another connection, so connecting the same action twice sends its command twice
// per trigger.
void ActionRouter::connect(QAction* action, std::string_view selector, Window* window) {
    setSelector(action, selector);
    QPointer<Window> context(window);
    // Remembers that a window was given. Once that window is destroyed the pointer is null, which
    // sendAction() would take as the active window; the command is dropped instead of reaching
    // another document.
    const bool fixed = window != nullptr;
    QObject::connect(action, &QAction::triggered, action, [action, context, fixed] {
        if (fixed && context.isNull()) return;
        // The selector is read at trigger time, so a later setSelector() takes effect without
        // reconnecting.
        sendAction(ActionRouter::selector(action), action, context.data());
    });
}

namespace {

enum class ItemKind { menu, other };

bool validateAs(QAction* action, Window* window, ItemKind kind) {
    const std::string name = ActionRouter::selector(action);
    bool enabled = true;
    if (!name.empty()) {
        Responder* target = ActionRouter::targetForAction(name, window, action);
        const UserInterfaceItem item{name, action};
        enabled = target != nullptr &&
                  (kind == ItemKind::menu ? target->validateMenuItem(item) : target->validateUserInterfaceItem(item));
    }
    action->setEnabled(enabled);
    return enabled;
}

bool livesInMenu(const QAction* action) {
    const QList<QObject*> holders = action->associatedObjects();
    return std::any_of(holders.begin(), holders.end(),
                       [](const QObject* holder) { return qobject_cast<const QMenu*>(holder) != nullptr; });
}

}  // namespace

bool ActionRouter::validate(QAction* action, Window* window) {
    // An action held by both a menu and a toolbar counts as a menu item here; the two functions
    // below fix the kind instead.
    return validateAs(action, window, livesInMenu(action) ? ItemKind::menu : ItemKind::other);
}

bool ActionRouter::validateMenuItem(QAction* action, Window* window) {
    return validateAs(action, window, ItemKind::menu);
}

bool ActionRouter::validateToolbarItem(QAction* action, Window* window) {
    return validateAs(action, window, ItemKind::other);
}

void ActionRouter::validateWhenShown(QMenu* menu, Window* window) {
    QPointer<Window> context(window);
    // The menu is the connection's context, so the connection ends with it. Unlike in connect(), a
    // destroyed window falls back to the active one.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, context] {
        for (QAction* action : menu->actions()) validateMenuItem(action, context.data());
    });
}

}  // namespace platform
