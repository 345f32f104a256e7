/*
 * Builds a window's menu bar from a fixed table and does the same for document windows that appear
 * later. install walks menus(), turns the entries into actions through addItem, tidies the
 * separators and has ActionRouter validate each menu when it is shown; a property on the window
 * marks it as done. installOnDocumentWindows puts a watcher on the application, whose Show events
 * lead to install, and then serves the windows already visible.
 */
#include "app/main_window/MainMenu.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <string_view>

#include "app/libs/extensions/DebugMode.h"
#include "app/main_window/AppDelegate.h"
#include "app/main_window/Window.h"
#include "platform/ui/ActionRouter.h"
#include "platform/ui/Window.h"

namespace vellumo {
namespace {

constexpr const char* kInstalledProperty = "vellumoMainMenuInstalled";
constexpr const char* kDebugMenuTitle = "Debug";

// Selects the commands whose items addItem hides at first; an item renamed in the table must be
// renamed here too, or it starts out visible.
bool isUpdateCommand(std::string_view selector) {
    return selector == "checkForUpdates:" || selector == "checkForBetaUpdates:";
}

bool isLinkCommand(std::string_view selector) {
    for (const std::string& link : AppDelegate::linkSelectors()) {
        if (link == selector) return true;
    }
    return false;
}

// Appends one table entry to the menu. The separator case must come first, because a separator's
// selector is null and a string_view must not be made from null.
void addItem(QMenu* menu, const MainMenu::Item& item, platform::Window* window) {
    if (item.title == nullptr) {
        menu->addSeparator();
        return;
    }
    const std::string_view selector(item.selector);
    // The address is asked for only when the selector is a link command. Leaving the item out may
    // put two separators side by side, which tidySeparators cleans up once the menu is complete.
    if (isLinkCommand(selector) && !AppDelegate::linkAddress(selector)) return;
    QAction* action = menu->addAction(QString::fromUtf8(item.title));
    // The selector doubles as the object name, so an action can be found by its command rather
    // than by its visible title.
    action->setObjectName(QString::fromLatin1(item.selector));
    if (item.shortcut != nullptr) action->setShortcut(QKeySequence(QString::fromLatin1(item.shortcut)));
    action->setCheckable(item.checkable);
    // Revealed by the delegate's validation once the update checker answers.
    if (isUpdateCommand(selector)) action->setVisible(false);
    platform::ActionRouter::connect(action, item.selector, window);
}

// No two separators in a row, none at either end (left-out links leave gaps).
void tidySeparators(QMenu* menu) {
    // Starting with true treats the top of the menu like a separator, so a leading one is dropped.
    // Separator, A, separator, separator, B, separator ends up as A, separator, B.
    bool previousWasSeparator = true;
    QAction* lastSeparator = nullptr;
    // actions() returns a list by value, so removing and deleting an action does not disturb the
    // loop.
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            if (previousWasSeparator) {
                menu->removeAction(action);
                delete action;
                continue;
            }
            previousWasSeparator = true;
            lastSeparator = action;
        } else {
            previousWasSeparator = false;
        }
    }
    // True here means the last action kept was a separator, or that the menu has none; the null
    // check covers a menu in which no separator was kept.
    if (previousWasSeparator && lastSeparator != nullptr) {
        menu->removeAction(lastSeparator);
        delete lastSeparator;
    }
}

// Application-wide event filter that gives a document window its menu bar when it is shown. Later
// Show events of the same window reach install too, which returns early for them.
class DocumentWindowWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* window = qobject_cast<vellumo::Window*>(watched)) MainMenu::install(window);
        }
        // Returning false lets the event travel on to its target; the watcher only observes.
        return false;
    }
};

}  // namespace

const std::vector<MainMenu::Menu>& MainMenu::menus() {
    // An empty entry {} has a null title and so becomes a separator. "&" marks the mnemonic
    // letter, and a fourth value of true makes the item checkable. The table is built on the first
    // call and shared by all windows afterwards, so the pointers in it must refer to text that
    // lives as long as the program, as literals do.
    static const std::vector<Menu> table{
        {"&File",
         {{"&New", "newDocument:", "Ctrl+N"},
          {"&Open…", "openDocument:", "Ctrl+O"},
          {},
          {"Add Pages…", "doAddPages:", nullptr},
          {"Add from Files…", "doAddFromFiles:", nullptr},
          {"Add Screenshot…", "doAddFromScreenShot:", nullptr},
          {"Scan…", "doOpenScanner:", nullptr},
          {},
          {"&Close", "performClose:", "Ctrl+W"},
          {"&Save", "saveDocument:", "Ctrl+S"},
          {"Save &As…", "saveDocumentAs:", "Ctrl+Shift+S"},
          {"Export Text as JSON…", "doExportJSON:", nullptr},
          {"Show in File Manager", "doRevealInFinder:", nullptr},
          {},
          {"Share…", "doShare:", nullptr},
          {"&Print…", "doPrint:", "Ctrl+P"},
          {},
          {"&Quit", "terminate:", "Ctrl+Q"}}},
        {"&Edit",
         {{"&Undo", "undo:", "Ctrl+Z"},
          {"&Redo", "redo:", "Ctrl+Shift+Z"},
          {},
          {"&Paste", "paste:", "Ctrl+V"},
          {"Copy Text", "doCopyText:", nullptr},
          {},
          {"Pre&ferences…", "doOpenPreferences:", "Ctrl+,"}}},
        {"&Document",
         {{"Recognize Text", "doOCR:", nullptr},
          {"Text Recognition Settings…", "doOpenPreferencesOCR:", nullptr},
          {},
          {"Squeeze", "doSqueeze:", nullptr},
          {"Squeeze Settings…", "doOpenPreferencesSqueeze:", nullptr},
          {},
          {"Speak", "doSpeak:", nullptr},
          {},
          {"Cancel All Tasks", "doCancelAllTasks:", nullptr}}},
        {"&View",
         {{"Sidebar", "doToggleSidebar:", nullptr},
          {"Page Controls", "togglePDFControlsHUD:", nullptr},
          {},
          {"Single Page", "setPDFDisplayModeSingle:", nullptr, true},
          {"Single Page Continuous", "setPDFDisplayModeSingleContinuous:", nullptr, true},
          {"Two Pages", "setPDFDisplayModeTwoUp:", nullptr, true},
          {"Two Pages Continuous", "setPDFDisplayModeTwoUpContinuous:", nullptr, true},
          {},
          {"Actual Size", "setPDFActualSize:", "Ctrl+0"},
          {"Zoom to Fit", "togglePDFAutoScales:", nullptr, true},
          {"Zoom In", "zoomIn:", "Ctrl++"},
          {"Zoom Out", "zoomOut:", "Ctrl+-"}}},
        {"&Help",
         {{"Vellumo Help", "doOpenHome:", "F1"},
          {},
          {"Contact Support…", "doShowSupportForm:", nullptr},
          {"Show Log Files", "doOpenLogFile:", nullptr},
          {},
          {"Newsletter", "doOpenNewsletter:", nullptr},
          {"Vellumo on Product Hunt", "doOpenProductHunt:", nullptr},
          {"Vellumo on AlternativeTo", "doOpenAlternativeTo:", nullptr},
          {"Vellumo on Twitter", "doOpenTwitter:", nullptr},
          {"Vellumo on Mastodon", "doOpenMastodon:", nullptr},
          {"Ledgerly", "doOpenLedgerly:", nullptr},
          {},
          {"Check for Updates…", "checkForUpdates:", nullptr},
          {"Check for Beta Updates…", "checkForBetaUpdates:", nullptr},
          {},
          {"About Vellumo", "orderFrontStandardAboutPanel:", nullptr}}},
    };
    return table;
}

const std::vector<MainMenu::Item>& MainMenu::debugItems() {
    static const std::vector<Item> items{{"Log a Test Error", "doError:", nullptr},
                                         {"Log Test Lines", "doCrash:", nullptr}};
    return items;
}

QMenuBar* MainMenu::install(platform::Window* window) {
    if (window == nullptr) return nullptr;
    // The mark sits on the window itself, so it goes away with the window and no list of finished
    // windows is needed.
    if (window->property(kInstalledProperty).toBool()) return window->menuBar();
    window->setProperty(kInstalledProperty, true);
    QMenuBar* bar = window->menuBar();
    for (const Menu& table : menus()) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(table.title));
        // The object name is the title without its mnemonic mark: "&File" is named "File".
        menu->setObjectName(QString::fromUtf8(table.title).remove(QLatin1Char('&')));
        for (const Item& item : table.items) {
            // The debug submenu goes just before the About item, followed by a separator. Both
            // names are compared as string_view because comparing the raw pointers would not
            // compare the text, and the null check keeps separators out of that comparison.
            if (std::string_view(table.title) == "&Help" && item.selector != nullptr &&
                std::string_view(item.selector) == "orderFrontStandardAboutPanel:" && isDebugMode()) {
                QMenu* debug = menu->addMenu(QString::fromLatin1(kDebugMenuTitle));
                debug->setObjectName(QString::fromLatin1(kDebugMenuTitle));
                for (const Item& debugItem : debugItems()) addItem(debug, debugItem, window);
                platform::ActionRouter::validateWhenShown(debug, window);
                menu->addSeparator();
            }
            addItem(menu, item, window);
        }
        // Tidying waits until the whole menu is filled, since only then is it known which
        // separators ended up next to each other or last.
        tidySeparators(menu);
        platform::ActionRouter::validateWhenShown(menu, window);
    }
    return bar;
}

void MainMenu::installOnDocumentWindows() {
    static DocumentWindowWatcher* watcher = nullptr;
    // Without an application object the call returns with watcher still null, so a later call can
    // do the work. Once the watcher exists, further calls do nothing.
    if (watcher != nullptr || QCoreApplication::instance() == nullptr) return;
    watcher = new DocumentWindowWatcher(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(watcher);
    // Windows shown before now.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Hidden windows can be skipped: the filter is already in place and catches their Show
        // event.
        if (auto* window = qobject_cast<vellumo::Window*>(widget); window != nullptr && window->isVisible()) install(window);
    }
}

}  // namespace vellumo
