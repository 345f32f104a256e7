/*
 * Binds the document window's commands to handlers, builds and opens the add-pages menu, and
 * decides which commands are enabled. The constructor ties selector strings to handlers; loadView
 * makes the menu, whose items are connected by selector through ActionRouter; doAddPages pops it
 * up and does nothing while there is no menu. Validation goes through validateDocumentAction,
 * which for some commands reads the document's page count and the task queue. The two appearance
 * hooks localise the view first and the window's toolbar afterwards.
 */
#include "app/main_controller/MainViewController.h"

#include <QAction>

#include "app/libs/logging_common/Log.h"
#include "app/main_window/Window.h"
#include "platform/ui/ActionRouter.h"
#include "platform/ui/ContextMenu.h"
#include "platform/ui/Localize.h"

namespace vellumo {
namespace {

// The whole string must match, colon included: "doSqueeze:" is held back, while "doSqueezeParam:"
// is not in the list, so validateDocumentAction leaves it enabled.
bool needsPagesAndIdleQueue(const std::string& action) {
    static const char* const commands[] = {"doCopyText:", "doSpeak:", "doSqueeze:", "doShare:", "doPrint:", "doOCR:"};
    for (const char* command : commands) {
        if (action == command) return true;
    }
    return false;
}

}  // namespace

MainViewController::MainViewController(std::shared_ptr<vellumokit::ZedodAZADocumentManagerGeneric> manager,
                                       QObject* parent)
    : PasteboardController(std::move(manager), parent) {
    addAction("doAddPages:", [this](QObject* sender) { doAddPages(sender); });
    addAction("doSqueeze:", [this](QObject* sender) { doSqueeze(sender); });
    addAction("doSqueezeParam:", [this](QObject* sender) { doSqueezeParam(sender); });
    addAction("doOpenSqueezePreferences:", [this](QObject* sender) { doOpenSqueezePreferences(sender); });
    addAction("doCopyText:", [this](QObject* sender) { doCopyText(sender); });
    addAction("doExportJSON:", [this](QObject* sender) { doExportJSON(sender); });
    addAction("doExportPlainText:", [this](QObject* sender) { doExportPlainText(sender); });
    addAction("doPrint:", [this](QObject* sender) { doPrint(sender); });
    addAction("doShare:", [this](QObject* sender) { doShare(sender); });
}

// loadView makes the menu without a parent, so it is deleted here. addMenu_ is a QPointer and
// turns null if the menu is destroyed earlier; the delete then does nothing.
MainViewController::~MainViewController() { delete addMenu_.data(); }

QWidget* MainViewController::loadView() {
    QWidget* root = PasteboardController::loadView();
    auto* menu = new QMenu;
    menu->setObjectName(QStringLiteral("addMenu"));
    struct Item {
        const char* title;
        const char* selector;
    };
    // Each command is enabled once a responder of the window answers it.
    const Item items[] = {{"Add from Files…", "doAddFromFiles:"},
                          {"Paste", "paste:"},
                          {"Add Screenshot…", "doAddFromScreenShot:"},
                          {"Scan…", "doOpenScanner:"}};
    for (const Item& item : items) {
        QAction* action = menu->addAction(QString::fromUtf8(item.title));
        action->setObjectName(QString::fromLatin1(item.selector));
        platform::ActionRouter::connect(action, item.selector);
    }
    platform::ActionRouter::validateWhenShown(menu);
    addMenu_ = menu;
    return root;
}

bool MainViewController::validateDocumentAction(const platform::UserInterfaceItem& item) {
    if (item.action.empty()) return true;
    if (needsPagesAndIdleQueue(item.action)) {
        // Three pages with one task still counted in the queue give false; so does a missing
        // document or one without pages.
        const auto document = manager()->document();
        return document && document->pageCount() > 0 && tasks().operationCount() == 0;
    }
    return true;
}

bool MainViewController::validateUserInterfaceItem(const platform::UserInterfaceItem& item) {
    return validateDocumentAction(item);
}

void MainViewController::doAddPages(QObject* sender) {
    log().info("Manual open add pages menu");
    auto* documentWindow = qobject_cast<Window*>(window());
    if (documentWindow == nullptr || !addMenu_) return;
    // Done at each opening: the menu is not a child of the view that viewWillAppear localises.
    platform::localize(addMenu_.data());
    // The window offers itself for imports while this menu is open.
    documentWindow->setDisallowContinuity(false);
    platform::ContextMenu::popUp(addMenu_, platform::ContextMenu::positionBelow(sender));
}

void MainViewController::viewWillAppear() {
    PasteboardController::viewWillAppear();
    platform::localize(view());
}

void MainViewController::viewDidAppear() {
    PasteboardController::viewDidAppear();
    if (platform::Window* owner = window()) {
        if (platform::Toolbar* toolbar = owner->existingToolbar()) platform::localize(toolbar);
    }
}

}  // namespace vellumo
