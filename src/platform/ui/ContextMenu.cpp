/*
 * Shows a menu through a replaceable presenter shared by the process, and works out the point
 * below the control that sent a command. A caller usually passes the result of positionBelow() to
 * popUp(), which ignores a null menu.
 */
#include "platform/ui/ContextMenu.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QToolBar>
#include <QWidget>

namespace platform {
namespace {

void defaultPresenter(QMenu* menu, QPoint globalPosition) {
    // popup() returns at once, so a menu without a parent has to delete itself when it closes.
    if (menu->parent() == nullptr) menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

ContextMenu::Presenter& presenter() {
    static ContextMenu::Presenter current = defaultPresenter;
    return current;
}

}  // namespace

void ContextMenu::popUp(QMenu* menu, QPoint globalPosition) {
    if (menu != nullptr) presenter()(menu, globalPosition);
}

QPoint ContextMenu::positionBelow(const QObject* sender) {
    const QWidget* control = qobject_cast<const QWidget*>(sender);
    if (control == nullptr) {
        if (const auto* action = qobject_cast<const QAction*>(sender)) {
            // An action is no widget and has no position; its button in a toolbar has one.
            for (QObject* owner : action->associatedObjects()) {
                if (auto* toolbar = qobject_cast<QToolBar*>(owner)) {
                    control = toolbar->widgetForAction(const_cast<QAction*>(action));
                    if (control != nullptr) break;
                }
            }
        }
    }
    // A hidden control has no useful place on the screen, so the pointer is used.
    if (control != nullptr && control->isVisible()) return control->mapToGlobal(QPoint(0, control->height()));
    return QCursor::pos();
}

void ContextMenu::setPresenter(Presenter replacement) {
    presenter() = replacement ? std::move(replacement) : Presenter(defaultPresenter);
}

}  // namespace platform
