#pragma once

#include <QPoint>
#include <functional>

class QMenu;
class QObject;

namespace platform {

// Pops up context menus at a point of the screen, without waiting for them.
// Tests replace the presenter so that nothing blocks. Main thread only.
class ContextMenu {
public:
    // The presenter takes over the menu.
    using Presenter = std::function<void(QMenu* menu, QPoint globalPosition)>;

    static void popUp(QMenu* menu, QPoint globalPosition);
    // Below the control that sent a command (a widget, or a toolbar action's
    // button), else at the pointer.
    static QPoint positionBelow(const QObject* sender);

    // Replaces the presenter; an empty one restores the default, which shows
    // the menu and deletes it once closed (a menu with a parent is kept).
    static void setPresenter(Presenter presenter);
};

}  // namespace platform
