/*
 * Validates the toolbar's visible actions through ActionRouter, for the window that holds it, and
 * counts the passes.
 */
#include "platform/ui/Toolbar.h"

#include <QAction>

#include "platform/ui/ActionRouter.h"
#include "platform/ui/Window.h"

namespace platform {

Toolbar::Toolbar(QWidget* parent) : QToolBar(parent) { setObjectName(QStringLiteral("toolbar")); }

void Toolbar::validateVisibleItems() {
    ++validations_;
    // Null when the top-level widget is not a Window; the router is handed that null.
    auto* owner = qobject_cast<Window*>(window());
    for (QAction* action : actions()) {
        if (action->isVisible()) ActionRouter::validateToolbarItem(action, owner);
    }
}

}  // namespace platform
