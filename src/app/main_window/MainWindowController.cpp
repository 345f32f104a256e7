/*
 * Makes the document window with its toolbar and holds the controller whose view fills it.
 * loadWindow builds the window and wires each toolbar button to a selector through ActionRouter,
 * while setMainViewController hands the content to the base class and keeps ownership here. On
 * replacement and on destruction the window lets go of a controller before that controller is
 * deleted.
 */
#include "app/main_window/MainWindowController.h"

#include <QAction>
#include <QIcon>

#include "app/main_controller/MainViewController.h"
#include "app/main_window/Window.h"
#include "platform/ui/ActionRouter.h"
#include "platform/ui/Toolbar.h"

namespace vellumo {

MainWindowController::MainWindowController(QObject* parent) : platform::WindowController(parent) {}

MainWindowController::~MainWindowController() {
    // The window shows the controller's view: take it down before both go.
    if (isWindowLoaded()) window()->setContentViewController(nullptr);
    mainViewController_.reset();
}

void MainWindowController::setMainViewController(std::unique_ptr<MainViewController> controller) {
    // Keeps the old controller alive until the end of the method, after the window has switched to
    // the new one. Assigning directly to the member would delete it while its view was still
    // shown.
    auto previous = std::move(mainViewController_);
    mainViewController_ = std::move(controller);
    setContentViewController(mainViewController_.get());
}

platform::Window* MainWindowController::loadWindow() {
    auto* window = new Window;
    window->setObjectName(windowNibName());
    window->resize(1000, 720);
    // Closing must not delete the window, as the controller may still refer to it.
    window->setAttribute(Qt::WA_DeleteOnClose, false);

    platform::Toolbar* toolbar = window->toolbar();
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar->setIconSize(QSize(22, 22));
    struct Item {
        const char* title;
        const char* selector;
        const char* icon;
        const char* tip;
    };
    const Item items[] = {
        {"Add Pages", "doAddPages:", "add-pages", "Add pages from files, the clipboard, a screenshot or a scanner"},
        {"Recognize Text", "doOCR:", "recognize-text", "Recognize the text of every page"},
        {"Squeeze", "doSqueeze:", "squeeze", "Make the document smaller"},
        {"Copy Text", "doCopyText:", "copy-text", "Copy the document's text"},
        {"Speak", "doSpeak:", "speak", "Read the text aloud"},
        {"Share", "doShare:", "share", "Share the document"},
        {"Print", "doPrint:", "print", "Print the document"},
        {"Sidebar", "doToggleSidebar:", "sidebar", "Show or hide the page thumbnails"},
    };
    for (const Item& item : items) {
        // An expanding spacer goes in ahead of the Sidebar button and takes up the free width,
        // which pushes that button to the far end of the toolbar. Another item listed after it
        // would land there as well.
        if (std::string_view(item.selector) == "doToggleSidebar:") {
            auto* spacer = new QWidget(toolbar);
            spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            toolbar->addWidget(spacer);
        }
        QAction* action = toolbar->addAction(QIcon(QStringLiteral(":/toolbar/%1.svg").arg(QLatin1String(item.icon))),
                                             QString::fromUtf8(item.title));
        // The object name is the selector, as with the menu's actions, so both can be looked up by
        // command.
        action->setObjectName(QString::fromLatin1(item.selector));
        action->setToolTip(QString::fromUtf8(item.tip));
        platform::ActionRouter::connect(action, item.selector, window);
    }
    return window;
}

}  // namespace vellumo
