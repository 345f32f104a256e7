#pragma once

#include <QString>
#include <vector>

class QMenuBar;

namespace platform {
class Window;
}

namespace vellumo {

// The menu bar of every document window, built from one table of commands
// known by their selectors: each item sends its command along the window's
// responder chain and is validated when its menu opens, disabled while no
// responder answers it. Main thread only.
class MainMenu {
public:
    struct Item {
        const char* title;     // null: a separator
        const char* selector;  // null with a title: a submenu's title
        const char* shortcut;  // portable key text ("Ctrl+O"), or null
        bool checkable = false;
    };
    struct Menu {
        const char* title;
        std::vector<Item> items;
    };

    // The table, menu by menu; the Help menu's debug submenu is separate.
    static const std::vector<Menu>& menus();
    static const std::vector<Item>& debugItems();

    // Builds the window's menu bar once (a second call changes nothing).
    // Link items without an address in this build are left out; the update
    // items start hidden; the debug submenu is there only while "Debug" is on.
    static QMenuBar* install(platform::Window* window);
    // Installs it on every document window when it is first shown.
    static void installOnDocumentWindows();
};

}  // namespace vellumo
