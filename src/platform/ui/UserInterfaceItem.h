#pragma once

#include <string>

class QAction;

namespace platform {

// A control whose command is validated: its action's selector text
// ("doOCR:") and, for toolbar and menu items, the action itself.
struct UserInterfaceItem {
    std::string action;
    QAction* qaction = nullptr;
};

}  // namespace platform
