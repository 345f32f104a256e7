/*
 * A PDF view that stores its display mode and page fit, adds page commands to the context menu,
 * passes drops to its window and hides chosen widgets from assistive tools. Settings are restored
 * in a task queued by awakeFromNib, and until that has run the two storing setters do nothing.
 * Opening the context menu records the page under the pointer by id and index; the page commands
 * then queue a task for that id with the window's content controller. While shown, the view is
 * registered with its window as a supplemental target.
 */
#include "app/pdf_and_thumbnails/ZedodAZAView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMouseEvent>

#include "app/libs/extensions/ExceptionCatcher.h"
#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/libs/logging_common/Log.h"
#include "app/main_controller/MainViewController.h"
#include "app/main_window/Window.h"
#include "platform/core/LocalizedString.h"
#include "platform/core/MainQueue.h"
#include "platform/ui/ActionRouter.h"
#include "platform/ui/ContextMenu.h"

namespace vellumo {
namespace {

constexpr const char* kDisplayModeKey = "ZRPDFDisplayMode";
constexpr const char* kAutoScalesKey = "ZRPDFAutoScales";
// Name of the dynamic property that hideFromAccessibility sets and isHiddenFromAccessibility
// reads.
constexpr const char* kHiddenProperty = "vellumo.accessibilityHidden";

// The PDF view's accessibility answer: the widgets hidden from assistive
// tools are no children of it.
class PDFViewAccessible : public QAccessibleWidget {
public:
    explicit PDFViewAccessible(QWidget* view) : QAccessibleWidget(view, QAccessible::Document) {}

    int childCount() const override { return int(visibleChildren().size()); }
    // The index counts the filtered children, as childCount and indexOfChild do. All three build
    // the list anew, so they agree as long as the children stay the same.
    QAccessibleInterface* child(int index) const override {
        const auto children = visibleChildren();
        if (index < 0 || index >= int(children.size())) return nullptr;
        return QAccessible::queryAccessibleInterface(children[size_t(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto children = visibleChildren();
        for (size_t i = 0; i < children.size(); ++i) {
            if (child != nullptr && child->object() == children[i]) return int(i);
        }
        return -1;
    }
    // Takes screen coordinates, so the child's rectangle is moved to global ones before the test.
    // The first match in child order wins.
    QAccessibleInterface* childAt(int x, int y) const override {
        for (QWidget* child : visibleChildren()) {
            if (QRect(child->mapToGlobal(QPoint(0, 0)), child->size()).contains(x, y)) {
                return QAccessible::queryAccessibleInterface(child);
            }
        }
        return nullptr;
    }

private:
    // Visible here means not marked as hidden: a child that is merely not shown on screen is still
    // listed. Children that are windows of their own, such as menus, are left out.
    std::vector<QWidget*> visibleChildren() const {
        std::vector<QWidget*> children;
        for (QObject* object : widget()->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (child != nullptr && !child->isWindow() && !ZedodAZAView::isHiddenFromAccessibility(child)) {
                children.push_back(child);
            }
        }
        return children;
    }
};

// Qt asks the installed factories by class name, and null passes the question on. The name must
// match the one Q_OBJECT records, namespace included, so renaming the class means changing this
// string.
QAccessibleInterface* pdfViewAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("vellumo::ZedodAZAView")) {
        if (auto* widget = qobject_cast<QWidget*>(object)) return new PDFViewAccessible(widget);
    }
    return nullptr;
}

}  // namespace

ZedodAZAView::ZedodAZAView(QWidget* parent) : platform::PDFView(parent) {
    // The initialiser of a static local runs once, so the factory is installed with the first view
    // and serves later ones too.
    static const bool installed = [] {
        QAccessible::installFactory(pdfViewAccessibleFactory);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("pdfView"));
    // The viewport is the widget under the pointer in a scroll area, so it has to accept drops as
    // well as the view.
    viewport()->setAcceptDrops(true);
    setAcceptDrops(true);

    // Commands are found by these strings. menuForEvent and validateMenuItem use the same ones, so
    // a change must be made in all places.
    Responder::addAction("setPDFDisplayModeSingle:", [this](QObject* sender) { setPDFDisplayModeSingle(sender); });
    Responder::addAction("setPDFDisplayModeSingleContinuous:",
              [this](QObject* sender) { setPDFDisplayModeSingleContinuous(sender); });
    Responder::addAction("setPDFDisplayModeTwoUp:", [this](QObject* sender) { setPDFDisplayModeTwoUp(sender); });
    Responder::addAction("setPDFDisplayModeTwoUpContinuous:",
              [this](QObject* sender) { setPDFDisplayModeTwoUpContinuous(sender); });
    Responder::addAction("togglePDFAutoScales:", [this](QObject* sender) { togglePDFAutoScales(sender); });
    Responder::addAction("setPDFActualSize:", [this](QObject* sender) { setPDFActualSize(sender); });
    Responder::addAction("zoomIn:", [this](QObject* sender) { zoomIn(sender); });
    Responder::addAction("zoomOut:", [this](QObject* sender) { zoomOut(sender); });
    Responder::addAction("doPDFPageRotateLeft:", [this](QObject* sender) { doPDFPageRotateLeft(sender); });
    Responder::addAction("doPDFPageRotateRight:", [this](QObject* sender) { doPDFPageRotateRight(sender); });
    Responder::addAction("doPDFPageRemove:", [this](QObject* sender) { doPDFPageRemove(sender); });
}

// The window was handed this pointer, so it is withdrawn before the view is gone.
ZedodAZAView::~ZedodAZAView() { unregisterFromWindow(); }

// --- stored settings ---

void ZedodAZAView::setDisplayMode(int mode) {
    // A call made during setup would otherwise write its value over the stored one before
    // restoreViewSettings has read it.
    if (!didInit_) return;
    platform::PDFView::setDisplayMode(mode);
    auto& shared = UserDefaultsVellumo::shared();
    shared.setInteger(kDisplayModeKey, mode);
    shared.synchronize();
}

void ZedodAZAView::setAutoScales(bool autoScales) {
    if (!didInit_) return;
    platform::PDFView::setAutoScales(autoScales);
    auto& shared = UserDefaultsVellumo::shared();
    // Stored as a Boolean, the one type restoreViewSettings takes for this key.
    shared.setBool(kAutoScalesKey, autoScales);
    shared.synchronize();
}

void ZedodAZAView::awakeFromNib() {
    // The view may be destroyed before the queued task runs; the guarded pointer is then null and
    // the task does nothing.
    QPointer<ZedodAZAView> self(this);
    platform::MainQueue::async([self] {
        if (self) self->restoreViewSettings();
    });
}

// Reads both settings, falls back to continuous single pages and page fit where a value is absent
// or unusable, and then opens the storing setters.
void ZedodAZAView::restoreViewSettings() {
    auto& shared = UserDefaultsVellumo::shared();
    int mode = singlePageContinuous;
    const QVariant storedMode = shared.objectForKey(kDisplayModeKey);
    if (storedMode.isValid()) {
        bool isNumber = false;
        const qlonglong value = storedMode.toLongLong(&isNumber);
        // toLongLong also converts strings and fractions, so the type is checked as well: a stored
        // integer 2 is used, while the text "2", the number 2.0 and the integer 7 give a warning
        // and the default.
        const bool integral = storedMode.typeId() != QMetaType::Double && storedMode.typeId() != QMetaType::QString;
        if (isNumber && integral && value >= singlePage && value <= twoUpContinuous) {
            mode = int(value);
        } else {
            log().warning("Stored display mode " + storedMode.toString().toStdString() +
                          " is none of 0 to 3; single page, continuous is used");
        }
    }
    bool fit = true;
    const QVariant storedFit = shared.objectForKey(kAutoScalesKey);
    if (storedFit.isValid()) {
        // No conversion here either: a stored 1 is not taken as true.
        if (storedFit.typeId() == QMetaType::Bool) {
            fit = storedFit.toBool();
        } else {
            log().warning("Stored page fit " + storedFit.toString().toStdString() + " is no Boolean; fit is used");
        }
    }
    // The base class setters are called directly, because this class's own still return early
    // while didInit_ is false. It also avoids writing the values just read straight back.
    platform::PDFView::setDisplayMode(mode);
    platform::PDFView::setAutoScales(fit);
    // Our view has no page dragging and no data detectors to switch off.
    didInit_ = true;
    viewport()->update();
    updateGeometry();
}

// --- context menu ---

MainViewController* ZedodAZAView::documentController() const {
    Window* window = documentWindow();
    if (window == nullptr) return nullptr;
    // Null when the window's content is another kind of controller or there is none; callers test
    // for it.
    return dynamic_cast<MainViewController*>(window->contentViewController());
}

// Translates a page index of the shown document into the id, and optionally the index, the manager
// has for that page now. If the view shows pages A, B, C and the manager has already dropped A,
// view index 1 gives B's id and index 0. A page that is not found gives an empty id.
std::string ZedodAZAView::managerPageId(int viewPageIndex, std::int64_t* managerIndex) const {
    // Set first, so the early returns leave a defined answer.
    if (managerIndex != nullptr) *managerIndex = vellumokit::NotFound;
    MainViewController* controller = documentController();
    const auto shown = document();
    if (controller == nullptr || !shown) return {};
    const auto page = shown->pdfPage(viewPageIndex);
    const auto current = controller->manager()->document();
    if (!page || !current) return {};
    // The page as the manager counts it now: found by its identity.
    for (int i = 0; i < current->pageCount(); ++i) {
        if (current->page(i)->identity() == page->identity()) {
            if (managerIndex != nullptr) *managerIndex = i;
            return current->page(i)->id();
        }
    }
    return {};
}

// Null when the top-level widget is not a Window, for instance before the view is put into one.
Window* ZedodAZAView::documentWindow() const { return qobject_cast<Window*>(window()); }

// Extends the base class's menu with the page commands. The remembered page is overwritten whether
// or not a page is hit, so a command cannot act on the page of an earlier menu.
QMenu* ZedodAZAView::menuForEvent(QPoint viewportPoint) {
    QMenu* menu = platform::PDFView::menuForEvent(viewportPoint);
    const int pageIndex = pageAtPoint(viewportPoint, true);
    const auto shown = document();
    if (pageIndex < 0 || !shown) {
        lastPageIndex_ = vellumokit::NotFound;
        lastPageId_.clear();
        return menu;
    }
    std::int64_t index = vellumokit::NotFound;
    const std::string id = managerPageId(pageIndex, &index);
    lastPageIndex_ = index;
    lastPageId_ = id;
    // Without a page known to the manager the base menu is returned unchanged.
    if (index == vellumokit::NotFound || menu == nullptr) return menu;

    struct Item {
        const char* title;
        const char* selector;
    };
    const Item items[] = {{"Rotate Left", "doPDFPageRotateLeft:"},
                          {"Rotate Right", "doPDFPageRotateRight:"},
                          {"Delete Page", "doPDFPageRemove:"}};
    // Found before the inserts, as each item goes in front of it. The menu then reads Rotate Left,
    // Rotate Right, Delete Page, a separator and the earlier items. In an empty menu first is
    // null, and inserting before null appends.
    QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
    for (const Item& item : items) {
        auto* action = new QAction(platform::lc(QString::fromLatin1(item.title)), menu);
        action->setObjectName(QString::fromLatin1(item.selector));
        // The window is not null here: an index was found, which took a controller, and that came
        // from the window.
        platform::ActionRouter::connect(action, item.selector, documentWindow());
        menu->insertAction(first, action);
    }
    menu->insertSeparator(first);
    return menu;
}

void ZedodAZAView::handleSafeContextMenuEvent(QPoint globalPosition) { showContextMenu(globalPosition); }

void ZedodAZAView::showContextMenu(QPoint globalPosition) {
    // Repeated for each menu, so child widgets added since the last one are marked too.
    hideFromAccessibility(documentView());
    QMenu* menu = menuForEvent(viewport()->mapFromGlobal(globalPosition));
    platform::ContextMenu::popUp(menu, globalPosition);
}

void ZedodAZAView::rightMouseDown(QMouseEvent* event) { showContextMenu(event->globalPosition().toPoint()); }

// An exception from the base class ends as a logged warning instead of passing through Qt's event
// delivery. The lambda's result is not used.
void ZedodAZAView::mouseDown(QMouseEvent* event) {
    zvTryCatching([&] {
        platform::PDFView::mouseDown(event);
        return false;
    });
}

// Marks the view and, by recursion, its whole subtree; hence just the direct children are fetched
// at each level. Null is allowed.
void ZedodAZAView::hideFromAccessibility(QWidget* view) {
    if (view == nullptr) return;
    view->setProperty(kHiddenProperty, true);
    for (QWidget* child : view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        hideFromAccessibility(child);
    }
}

bool ZedodAZAView::isHiddenFromAccessibility(const QWidget* view) {
    // A widget that was never marked has no such property; the invalid value reads as false.
    return view != nullptr && view->property(kHiddenProperty).toBool();
}

// --- commands ---

void ZedodAZAView::setPDFDisplayModeSingle(QObject*) { setDisplayMode(singlePage); }
// The display commands go through the storing setters, so a choice made in the menu is also what
// the next restore finds.
void ZedodAZAView::setPDFDisplayModeSingleContinuous(QObject*) { setDisplayMode(singlePageContinuous); }
void ZedodAZAView::setPDFDisplayModeTwoUp(QObject*) { setDisplayMode(twoUp); }
void ZedodAZAView::setPDFDisplayModeTwoUpContinuous(QObject*) { setDisplayMode(twoUpContinuous); }
void ZedodAZAView::togglePDFAutoScales(QObject*) { setAutoScales(!autoScales()); }

// Page fit goes off first, so that it does not compete with the factor of 1.0. This also stores
// the fit setting as off.
void ZedodAZAView::setPDFActualSize(QObject*) {
    setAutoScales(false);
    setScaleFactor(1.0);
}

void ZedodAZAView::doPDFPageRotateLeft(QObject*) { queuePageTask(int(QueueViewController::PDFPageAction::rotateLeft)); }
void ZedodAZAView::doPDFPageRotateRight(QObject*) {
    queuePageTask(int(QueueViewController::PDFPageAction::rotateRight));
}
void ZedodAZAView::doPDFPageRemove(QObject*) { queuePageTask(int(QueueViewController::PDFPageAction::deletePage)); }

// Does nothing unless the last context menu was opened on a page known to the manager.
void ZedodAZAView::queuePageTask(int action) {
    MainViewController* controller = documentController();
    if (controller == nullptr || lastPageIndex_ == vellumokit::NotFound || lastPageId_.empty()) return;
    // By the page's id, taken when the menu opened: pages inserted or removed
    // meanwhile do not turn the task onto another page.
    controller->addPageTask(lastPageId_, QueueViewController::PDFPageAction(action));
}

// Tells whether a menu item is enabled and sets its check mark. The display and zoom commands need
// a document; other actions, the page commands among them, are enabled as they are.
bool ZedodAZAView::validateMenuItem(const platform::UserInterfaceItem& item) {
    const std::string& action = item.action;
    if (action.empty()) return true;
    static const std::pair<const char*, int> modes[] = {{"setPDFDisplayModeSingle:", singlePage},
                                                        {"setPDFDisplayModeSingleContinuous:", singlePageContinuous},
                                                        {"setPDFDisplayModeTwoUp:", twoUp},
                                                        {"setPDFDisplayModeTwoUpContinuous:", twoUpContinuous}};
    const bool hasDocument = document() != nullptr;
    // The four modes act like a radio group: the item whose mode equals the current one is
    // checked, the others are cleared. An item without a QAction just gets the enabled answer.
    for (const auto& [selector, mode] : modes) {
        if (action == selector) {
            if (item.qaction != nullptr) {
                item.qaction->setCheckable(true);
                item.qaction->setChecked(displayMode() == mode);
            }
            return hasDocument;
        }
    }
    if (action == "togglePDFAutoScales:") {
        if (item.qaction != nullptr) {
            item.qaction->setCheckable(true);
            item.qaction->setChecked(autoScales());
        }
        return hasDocument;
    }
    if (action == "setPDFActualSize:" || action == "zoomIn:" || action == "zoomOut:") return hasDocument;
    return true;
}

// Passes on what the body returns; if the body throws, the error is logged and the answer is true.
bool ZedodAZAView::zvTryCatching(const std::function<bool()>& body) {
    bool result = true;
    platform::Error error;
    if (ExceptionCatcher::zvCatchException([&] { result = body(); }, &error)) return result;
    log().warning("Caught exception in PDF view: " + error.description().toStdString());
    return true;
}

// --- window ---

void ZedodAZAView::showEvent(QShowEvent* event) {
    platform::PDFView::showEvent(event);
    registerWithWindow();
}

void ZedodAZAView::hideEvent(QHideEvent* event) {
    platform::PDFView::hideEvent(event);
    // Still in the window while only hidden; a move to another window
    // re-registers at the next show.
    if (documentWindow() != registeredWindow_) unregisterFromWindow();
}

// Can be called at each show: with the window unchanged it returns at once. Otherwise the old
// window is left before the new one is joined, so the view is a target of one window at a time.
void ZedodAZAView::registerWithWindow() {
    Window* window = documentWindow();
    if (window == registeredWindow_) return;
    unregisterFromWindow();
    if (window == nullptr) return;
    window->registerSupplementalTarget(this);
    registeredWindow_ = window;
}

void ZedodAZAView::unregisterFromWindow() {
    if (registeredWindow_) registeredWindow_->unregisterSupplementalTarget(this);
    registeredWindow_.clear();
}

void ZedodAZAView::dragEnterEvent(QDragEnterEvent* event) {
    Window* window = documentWindow();
    // The window judges the dragged data, and anything but a copy is turned down.
    const auto operation = window != nullptr ? window->draggingEntered(event->mimeData()) : Window::DragOperation::copy;
    if (operation == Window::DragOperation::copy) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// Qt sends moves after an accepted entry, so the data is not judged a second time.
void ZedodAZAView::dragMoveEvent(QDragMoveEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// The window does the work, and its answer decides whether the drag's source is told the drop was
// taken.
void ZedodAZAView::dropEvent(QDropEvent* event) {
    Window* window = documentWindow();
    const bool taken = window != nullptr && window->performDragOperation(event->mimeData());
    if (taken) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace vellumo
