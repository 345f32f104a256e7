#pragma once

#include <string>
#include <string_view>
#include <vector>

class QAction;
class QMenu;
class QObject;

namespace platform {

class Responder;
class Window;

// Stands in for the responder chain: commands travel by their selector text
// ("doOCR:") to the first responder that answers them, in this order: the
// controllers of the focus widget and of its parents, the window's
// supplemental targets, the window's content view controller, its window
// controller, its document, and the application delegate. Without a window
// (null) the active document window is used. Main thread only.
class ActionRouter {
public:
    // The responder at the end of every chain (not owned; null for none).
    static void setApplicationDelegate(Responder* delegate);
    static Responder* applicationDelegate();

    static std::vector<Responder*> chain(Window* window);
    static Responder* targetForAction(std::string_view selector, Window* window, QObject* sender = nullptr);
    // False when no responder answers the command.
    static bool sendAction(std::string_view selector, QObject* sender, Window* window = nullptr);

    // The selector an action sends; empty for none.
    static void setSelector(QAction* action, std::string_view selector);
    static std::string selector(const QAction* action);
    // Gives the action its selector and sends it when triggered.
    static void connect(QAction* action, std::string_view selector, Window* window = nullptr);
    // Enables the action as its target answers: an action without selector
    // is enabled, one that no responder answers is disabled. Returns the state.
    // An action that lives in a menu is asked of the target's
    // validateMenuItem(), any other of its validateUserInterfaceItem().
    static bool validate(QAction* action, Window* window = nullptr);
    // The same, as a menu item or as a toolbar item whatever else holds the
    // action (one action may sit in a menu and a toolbar at once).
    static bool validateMenuItem(QAction* action, Window* window = nullptr);
    static bool validateToolbarItem(QAction* action, Window* window = nullptr);
    // Validates the menu's items each time it opens.
    static void validateWhenShown(QMenu* menu, Window* window = nullptr);
};

}  // namespace platform
