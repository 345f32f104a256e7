/*
 * Shows the manager's current document in a PDF view with a sidebar and a floating bar, and swaps
 * in welcome content when there are no pages. loadView builds the widgets, and viewWillAppear then
 * ties them to the manager, the window and the stored settings. Changes in the manager arrive
 * through a weak delegate at managerDidChangeDocument, which hands the new snapshot to the view
 * and restores the reading position. Resize events drive the hand-made geometry. Pointer moves
 * caught by an application-wide filter wake the bar, whose visibility and hide timer belong to
 * PDFControlsState.
 */
#include "app/main_controller/PDFViewController.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QGridLayout>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <chrono>

#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/libs/logging_common/Log.h"
#include "app/main_controller/ExtensionView.h"
#include "app/main_window/Welcome.h"
#include "app/main_window/Window.h"
#include "app/pdf_and_thumbnails/PDFControlsOverlay.h"
#include "app/pdf_and_thumbnails/PDFControlsState.h"
#include "app/pdf_and_thumbnails/SmartThumbnailList.h"
#include "app/pdf_and_thumbnails/ZedodAZAView.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "kits/vellumokit/document/ZedodAZADocumentManagerDelegate.h"

namespace vellumo {
namespace {

constexpr const char* kControlsHUDEnabledKey = "ZedodAZAControlsHUDEnabled";
// The bar's distance from the bottom of the PDF container.
constexpr int kControlsBottomInset = 24;

// A steady clock, so that a change of the system time can neither block nor flood the pointer
// updates. Its zero point is arbitrary; only differences between two readings mean something.
double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A widget counts as inside itself, and null is inside nothing. parentWidget also leads out of a
// child window, so a popup parented below the ancestor counts as inside too.
bool isInside(const QWidget* widget, const QWidget* ancestor) {
    for (; widget != nullptr; widget = widget->parentWidget()) {
        if (widget == ancestor) return true;
    }
    return false;
}

}  // namespace

// The manager holds its delegate weakly; this one passes the callback on
// while the controller lives.
class PDFViewController::ManagerDelegate : public vellumokit::ZedodAZADocumentManagerDelegate {
public:
    explicit ManagerDelegate(PDFViewController* controller) : controller_(controller) {}
    void managerDidChangeDocument() override {
        if (controller_) controller_->managerDidChangeDocument();
    }

private:
    // Becomes null when the controller is destroyed, so a callback that arrives later through a
    // surviving delegate does nothing.
    QPointer<PDFViewController> controller_;
};

// The delegate only stores the pointer, so it can be made while the controller is still under
// construction. The actions call virtual methods when they fire and so reach the overrides of a
// subclass.
PDFViewController::PDFViewController(std::shared_ptr<vellumokit::ZedodAZADocumentManagerGeneric> manager,
                                     QObject* parent)
    : QueueViewController(std::move(manager), parent),
      managerDelegate_(std::make_shared<ManagerDelegate>(this)),
      mediaClock_(steadySeconds) {
    addAction("doToggleSidebar:", [this](QObject* sender) { doToggleSidebar(sender); });
    addAction("togglePDFControlsHUD:", [this](QObject* sender) { togglePDFControlsHUD(sender); });
}

PDFViewController::~PDFViewController() {
    // Removed before the members and the base class go, since application events could otherwise
    // still come in while the object is taken apart. The flag is set only once the filter is
    // installed.
    if (pdfControlsTrackingArea_) qApp->removeEventFilter(this);
}

PDFControlsState* PDFViewController::pdfControlsState() const {
    // The state is owned as a plain QObject. Before installPDFControlsHUD has run the result is
    // null, so callers test it.
    return qobject_cast<PDFControlsState*>(pdfControlsState_.get());
}

// --- views ---

QWidget* PDFViewController::loadView() {
    QWidget* root = QueueViewController::loadView();
    QWidget* area = contentArea();
    auto* areaLayout = new QGridLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);

    // The container and the welcome view share one grid cell, and updateContentVisibility decides
    // which of them shows. The container has no layout of its own: its Resize event, seen by the
    // filter, makes layoutContainers place the two children.
    pdfMainContainer_ = new QWidget(area);
    pdfMainContainer_->setObjectName(QStringLiteral("pdfMainContainer"));
    pdfMainContainer_->installEventFilter(this);
    areaLayout->addWidget(pdfMainContainer_, 0, 0);

    pdfThumbnailView_ = new ExtensionView(pdfMainContainer_);
    pdfThumbnailView_->setObjectName(QStringLiteral("pdfThumbnailView"));
    pdfTumbnailController_ = std::make_shared<SmartThumbnailList>();
    pdfThumbnailView_->setContainerViewController(pdfTumbnailController_);

    pdfViewContainerView_ = new QWidget(pdfMainContainer_);
    pdfViewContainerView_->setObjectName(QStringLiteral("pdfViewContainerView"));
    // The controls bar floats over this widget outside its layout, so the widget's Resize event
    // has to move the bar.
    pdfViewContainerView_->installEventFilter(this);
    auto* containerLayout = new QVBoxLayout(pdfViewContainerView_);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    pdfView_ = new ZedodAZAView(pdfViewContainerView_);
    pdfView_->setDelegate(this);
    containerLayout->addWidget(pdfView_);
    pdfView_->awakeFromNib();

    // The welcome content takes the place of sidebar and pages.
    welcomeView_ = new ExtensionView(area);
    welcomeView_->setObjectName(QStringLiteral("welcomeView"));
    welcomeView_->setContainerViewController(std::make_shared<Welcome>());
    areaLayout->addWidget(welcomeView_, 0, 0);
    welcomeView_->hide();

    // Moves over any part of the view reach the controller.
    root->setMouseTracking(true);
    return root;
}

// A missing document counts as one without pages. Exactly one of container and welcome view is
// left unhidden.
void PDFViewController::updateContentVisibility() {
    if (!isViewLoaded()) return;
    const auto document = manager()->document();
    const int pages = document ? document->pageCount() : 0;
    pdfView_->setHidden(pages <= 0);
    welcomeView_->setHidden(pages > 0);
    // Our welcome view covers the sidebar too, so the sidebar's container goes with the pages.
    pdfMainContainer_->setHidden(pages <= 0);
    if (pages <= 0) welcomeView_->raise();
    applyPDFControlsHUDSetting();
}

// Changes the view and the remembered state but not the stored setting. viewWillAppear can
// therefore apply the stored value without writing it back; doToggleSidebar does the saving.
void PDFViewController::setSidebarVisible(bool visible) {
    if (!isViewLoaded()) return;
    sidebarVisible_ = visible;
    pdfThumbnailView_->setHidden(!visible);
    layoutContainers();
}

// In a container 1000 wide, a shown sidebar takes 0 to 180 and the PDF part starts at 180 with a
// width of 820; without the sidebar it gets all 1000. The sidebar's geometry is kept up to date
// while it is hidden, so it fits when it returns.
void PDFViewController::layoutContainers() {
    QRect bounds = pdfMainContainer_->rect();
    pdfThumbnailView_->setGeometry(0, 0, kSidebarWidth, bounds.height());
    if (sidebarVisible_) bounds.adjust(kSidebarWidth, 0, 0, 0);
    pdfViewContainerView_->setGeometry(bounds);
}

void PDFViewController::doToggleSidebar(QObject*) {
    log().info("Manual toggle thumbnail sidebar");
    if (!isViewLoaded()) return;
    // isHidden asks about the sidebar itself. isVisible would also be false while a parent is
    // hidden, as with the welcome view up, and a toggle then could not turn the sidebar off.
    const bool newState = pdfThumbnailView_->isHidden();
    setSidebarVisible(newState);
    auto& shared = UserDefaultsVellumo::shared();
    shared.setBool(vellumokit::SidebarVisible, newState);
    shared.synchronize();
}

// --- controls bar ---

void PDFViewController::installPDFControlsHUD() {
    // Runs at each appearance. The bar is built once, and later calls only give its state the PDF
    // view again.
    if (pdfControlsHostingView_) {
        if (PDFControlsState* state = pdfControlsState()) state->setPdfView(pdfView_);
        return;
    }
    auto state = std::make_unique<PDFControlsState>();
    state->setPdfView(pdfView_);
    auto* overlay = new PDFControlsOverlay(state.get(), pdfViewContainerView_);
    // The overlay keeps working with the raw pointer it was given: moving the unique_ptr leaves
    // the object at its address. The controller owns the state, the container the overlay.
    pdfControlsState_ = std::move(state);
    pdfControlsHostingView_ = overlay;
    positionControls();
}

void PDFViewController::positionControls() {
    if (!pdfControlsHostingView_) return;
    QWidget* overlay = pdfControlsHostingView_;
    const QSize size = overlay->sizeHint().isValid() ? overlay->sizeHint() : overlay->size();
    const QRect bounds = pdfViewContainerView_->rect();
    // The inset counts from the bar itself, not from the room its shadow takes.
    const QMargins shadow = PDFControlsOverlay::shadowMargins();
    // For example, an 800 by 600 container, a 300 by 80 overlay and shadow margins of 10 left, 10
    // right and 20 below give x = 250 and y = 600 - 24 - 80 + 20 = 516. The overlay ends at 596
    // and the bar inside it at 576, which is 24 above the bottom.
    overlay->setGeometry((bounds.width() - size.width() + shadow.left() - shadow.right()) / 2,
                         bounds.height() - kControlsBottomInset - size.height() + shadow.bottom(), size.width(),
                         size.height());
    overlay->raise();
}

void PDFViewController::updatePDFControlsHUD() {
    if (!isPDFControlsHUDEnabled()) return;
    const auto document = manager()->document();
    if (!document || document->pageCount() < 1) return;
    PDFControlsState* state = pdfControlsState();
    if (state == nullptr) return;
    // Only a bar that is about to appear takes over the view's modes; one already on screen keeps
    // its own.
    if (!state->isVisible() && state->pdfView() != nullptr) {
        // The bar fades in with what the view shows now.
        state->setDisplayMode(state->pdfView()->displayMode());
        state->setAutoScales(state->pdfView()->autoScales());
    }
    state->setIsVisible(true);
    // Restarted at each accepted pointer move, so the bar stays while the pointer keeps moving.
    state->restartHideTimer();
}

void PDFViewController::applyPDFControlsHUDSetting() {
    // Whether the bar itself shows inside its host is the state's affair.
    if (isPDFControlsHUDEnabled()) {
        if (pdfControlsHostingView_) pdfControlsHostingView_->show();
        return;
    }
    if (PDFControlsState* state = pdfControlsState()) state->hideNow();
    if (pdfControlsHostingView_) pdfControlsHostingView_->hide();
}

bool PDFViewController::isPDFControlsHUDEnabled() const {
    // A key that was never set means enabled, so the raw value is looked at before the bool. The
    // first toggle therefore writes false.
    const QVariant value = UserDefaultsVellumo::shared().objectForKey(kControlsHUDEnabledKey);
    return !value.isValid() || UserDefaultsVellumo::shared().boolForKey(kControlsHUDEnabledKey);
}

void PDFViewController::togglePDFControlsHUD(QObject*) {
    UserDefaultsVellumo::shared().setBool(kControlsHUDEnabledKey, !isPDFControlsHUDEnabled());
    applyPDFControlsHUDSetting();
}

bool PDFViewController::validateMenuItem(const platform::UserInterfaceItem& item) {
    if (item.action == "togglePDFControlsHUD:" && item.qaction != nullptr) {
        item.qaction->setCheckable(true);
        item.qaction->setChecked(isPDFControlsHUDEnabled());
    }
    return true;
}

// --- pointer ---

void PDFViewController::mouseMoved() {
    const double now = mediaClock_();
    // Lets through about ten updates a second. After an update at 5.00 a move at 5.05 is dropped
    // and one at 5.12 passes; a dropped move does not shift the stored time, so steady movement
    // cannot starve the bar.
    if (now - lastMouseMovedTime_ < 0.1) return;
    lastMouseMovedTime_ = now;
    updatePDFControlsHUD();
}

void PDFViewController::mouseExited() {
    if (PDFControlsState* state = pdfControlsState()) state->hideNow();
}

void PDFViewController::replaceTrackingArea() {
    // Our tracking area: the pointer's moves over the whole view, read by an
    // application filter (the PDF view's viewport and the list take the moves
    // themselves), and the view's Leave.
    if (!pdfControlsTrackingArea_) {
        // Called at each appearance and layout, hence the flag. The filter then stays until the
        // destructor.
        qApp->installEventFilter(this);
        pdfControlsTrackingArea_ = true;
    }
}

// Sees the events of the whole application once the filter is in place, so it narrows them down by
// type and widget. Resizes of the two containers can then arrive twice, through the application
// and through the widget's own filter; the second pass sets the same geometry. No event is
// swallowed here: the base class decides the result.
bool PDFViewController::eventFilter(QObject* watched, QEvent* event) {
    if (isViewLoaded()) {
        QWidget* root = view();
        if (event->type() == QEvent::MouseMove) {
            auto* widget = qobject_cast<QWidget*>(watched);
            // The move goes to whichever child lies under the pointer, so ancestry is tested and
            // not equality with the root.
            if (widget != nullptr && root->isVisible() && root->isActiveWindow() && isInside(widget, root)) {
                mouseMoved();
            }
        } else if (event->type() == QEvent::Leave && watched == root) {
            mouseExited();
        } else if (event->type() == QEvent::Resize && watched == pdfMainContainer_) {
            viewDidLayout();
        } else if (event->type() == QEvent::Resize && watched == pdfViewContainerView_) {
            positionControls();
        }
    }
    return QueueViewController::eventFilter(watched, event);
}

void PDFViewController::viewDidLayout() {
    layoutContainers();
    replaceTrackingArea();
}

// --- appearance ---

void PDFViewController::viewWillAppear() {
    QueueViewController::viewWillAppear();
    // Set before the document is read below, so a change in between still reaches the controller.
    manager()->setDelegate(managerDelegate_);
    if (auto* documentWindow = qobject_cast<Window*>(window())) documentWindow->registerSupplementalTarget(this);
    pdfView_->setDocument(manager()->document());
    // Our scroll area is its own clip view: its viewport is the document view.
    ZedodAZAView::hideFromAccessibility(pdfView_->documentView());
    // The bar has to exist before the setting is applied, or a disabled bar would have nothing to
    // hide.
    installPDFControlsHUD();
    replaceTrackingArea();
    applyPDFControlsHUDSetting();
    setSidebarVisible(UserDefaultsVellumo::shared().boolForKey(vellumokit::SidebarVisible));
    pdfTumbnailController_->setViewController(this);
    pdfTumbnailController_->reloadData();
    updateContentVisibility();
}

// Withdraws the window's action target only. This override leaves the manager's delegate and the
// application filter in place, so document changes still update the hidden view.
void PDFViewController::viewWillDisappear() {
    if (auto* documentWindow = qobject_cast<Window*>(window())) documentWindow->unregisterSupplementalTarget(this);
    QueueViewController::viewWillDisappear();
}

// --- delegates ---

void PDFViewController::pdfViewWillClickOnLink(platform::PDFView*, const QUrl& url) {
    log().info("Manual open clicked URL from PDF");
    // Only web and mail addresses leave the document; a file, share or script
    // link in a PDF could start anything.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto")) {
        log().warning("Refused to open a link of scheme \"" + scheme.toStdString() + "\" from a PDF");
        return;
    }
    QDesktopServices::openUrl(url);
}

QString PDFViewController::pdfViewPrintJobTitle(platform::PDFView*) { return QStringLiteral("Vellumo.app"); }

void PDFViewController::managerDidChangeDocument() {
    if (isViewLoaded() && pdfView_) {
        // Our manager publishes a new snapshot at every change: show it on the
        // same page (by its id) and at the same scale.
        const auto previous = pdfView_->document();
        // Stays empty without an earlier document, with one of another type or with no valid
        // current page; the page is then not restored.
        std::string currentId;
        if (previous) {
            const int current = pdfView_->currentPage();
            auto* pages = dynamic_cast<const vellumokit::ZedodAZADocument*>(previous.get());
            if (pages != nullptr && current >= 0 && current < pages->pageCount()) currentId = pages->page(current)->id();
        }
        // Scale and fit are read before setDocument, while the view still shows the old snapshot.
        const double scale = pdfView_->scaleFactor();
        const bool fit = pdfView_->autoScales();
        const auto document = manager()->document();
        // The same snapshot again leaves the view alone, so its scroll position is not disturbed.
        if (document.get() != previous.get()) {
            pdfView_->setDocument(document);
            if (!fit) pdfView_->setScaleFactor(scale);
            if (!currentId.empty()) {
                // Ids survive a shift of the pages: if the current page was at index 2 and one is
                // inserted above it, the lookup gives 3 and the view goes there. A page that was
                // removed is not found, and the view is not moved.
                const std::int64_t index = manager()->pageIndex(currentId);
                if (index != vellumokit::NotFound && index >= 0) pdfView_->goToPage(int(index));
            }
        }
    }
    updateContentVisibility();
}

}  // namespace vellumo
