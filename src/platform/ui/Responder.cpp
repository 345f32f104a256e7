/*
 * Looks commands up in a table by selector text and runs them; adding a selector again replaces
 * its earlier command.
 */
#include "platform/ui/Responder.h"

namespace platform {

bool Responder::respondsToAction(std::string_view selector) const { return actions_.find(selector) != actions_.end(); }

bool Responder::tryToPerform(std::string_view selector, QObject* sender) {
    auto it = actions_.find(selector);
    if (it == actions_.end()) return false;
    // A copy: the command may change the table.
    Action action = it->second;
    action(sender);
    return true;
}

bool Responder::validateUserInterfaceItem(const UserInterfaceItem&) { return true; }

// The call is virtual, so a subclass that overrides only validateUserInterfaceItem() governs its
// menu items too.
bool Responder::validateMenuItem(const UserInterfaceItem& item) { return validateUserInterfaceItem(item); }

void Responder::addAction(std::string selector, Action action) { actions_[std::move(selector)] = std::move(action); }

}  // namespace platform
