/*
 * Runs the scanner panel: fills the device list, shows the panel that fits the selection, and
 * turns scans and camera downloads into PNG data for the delegate. Selecting an entry attaches its
 * device to a device view, whose callbacks bring results and errors back here. Some failures
 * detach the scanner and attach it again after a delay. scannerWillAppear loads the view and hooks
 * up the device manager, and scannerWillDisappear undoes the hooks and detaches the devices.
 * Delayed work holds the controller weakly, since it may be gone by then.
 */
#include "app/libs/scanner/zvScannerViewController.h"

#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

#include "app/libs/logging_common/Log.h"
#include "app/libs/scanner/ScannerErrorCode.h"
#include "app/libs/scanner/ShowModalAlert.h"
#include "app/libs/scanner/zvCGImageRefToNSImageTransformer.h"
#include "app/libs/scanner/zvScannerDelegate.h"
#include "app/libs/scanner/zvScannerManager.h"
#include "kits/keshkit/TextHelpers.h"
#include "kits/vellumokit/render/ImageHelpers.h"
#include "platform/core/LocalizedString.h"
#include "platform/core/MainQueue.h"
#include "platform/core/UserDefaults.h"
#include "platform/scan/CameraDevice.h"
#include "platform/scan/CameraDeviceView.h"
#include "platform/scan/DesktopApplication.h"
#include "platform/scan/ScanError.h"
#include "platform/scan/ScannerDevice.h"
#include "platform/scan/ScannerDeviceView.h"
#include "platform/ui/ArrayController.h"
#include "platform/ui/Workspace.h"

#ifndef VELLUMO_SCANSNAP_HELP_HOST
#define VELLUMO_SCANSNAP_HELP_HOST ""
#endif

// Stands outside the namespace because Q_INIT_RESOURCE declares a function that must be found at
// global scope.
static void initScannerResources() { Q_INIT_RESOURCE(vellumo_scanner_resources); }

namespace vellumo {
namespace {

using platform::lc;
constexpr long long kSessionOpenBusy = platform::scanerror::kSessionOpenBusy;
constexpr int kMaxSessionRetries = 2;
constexpr double kResetDelay = 1.5;
const QString kScanSnapHome = QStringLiteral("com.fujitsu.pfu.ScanSnapHome");
const QString kScanSnapV10 = QStringLiteral("jp.co.pfu.ScanSnap.V10L10");
const char* const kShowFileType = "ScannerShowFileType";

// One flag for the process, not per controller, so a second controller does not write the defaults
// again.
bool defaultsSetUp = false;

// Empty in normal use, which makes schedule fall back to a Qt timer. It is shared by the
// controllers of the process.
zvScannerViewController::Scheduler& scheduler() {
    static zvScannerViewController::Scheduler current;
    return current;
}

// None means the compiled-in host is used. A host that is set replaces it even when empty, and
// then no built-in help page opens.
std::optional<QString>& scanSnapHostOverride() {
    static std::optional<QString> host;
    return host;
}

platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

// Gives null for the ScanSnap map and for other entries that hold no device, so callers use the
// result to tell device rows from the rest.
platform::DevicePointer deviceOf(const QVariant& entry) {
    return entry.canConvert<platform::DevicePointer>() ? entry.value<platform::DevicePointer>() : nullptr;
}

std::string describeEntry(const QVariant& entry) {
    if (const auto device = deviceOf(entry)) {
        // The three values go into one arg call, so a %1 inside a device name is not itself
        // replaced.
        return (QStringLiteral("<%1: %2 \"%3\">")
                    .arg(device->isScanner() ? QStringLiteral("ScannerDevice") : QStringLiteral("CameraDevice"),
                         device->identifier(), device->name()))
            .toStdString();
    }
    if (entry.metaType() == QMetaType::fromType<QVariantMap>()) {
        return ("{name = " + entry.toMap().value(QStringLiteral("name")).toString() + "}").toStdString();
    }
    return entry.toString().toStdString();
}

std::string describe(const platform::Error& error) { return platform::scanerror::describe(error).toStdString(); }

}  // namespace

zvScannerViewController::zvScannerViewController(QObject* parent) : platform::ViewController(parent) {
    initScannerResources();
    addAction("doOpenScanSnapApp:", [this](QObject* sender) { doOpenScanSnapApp(sender); });
    addAction("doOpenScanSnapHelp:", [this](QObject* sender) { doOpenScanSnapHelp(sender); });
}

// Only devices that still point here are cleared; one that has been given another delegate keeps
// it. The device views are null when the view was never loaded.
zvScannerViewController::~zvScannerViewController() {
    // The devices outlive this controller; none may call back into it.
    for (const auto& device : zvScannerManager::shared().devices()) {
        if (device->delegate() == this) device->setDelegate(nullptr);
    }
    if (scannerDeviceView_) scannerDeviceView_->setDelegate(nullptr);
    if (cameraDeviceView_) cameraDeviceView_->setDelegate(nullptr);
}

void zvScannerViewController::setSchedulerForTesting(Scheduler next) { scheduler() = std::move(next); }
void zvScannerViewController::resetDefaultsSetUpForTesting() { defaultsSetUp = false; }
void zvScannerViewController::setScanSnapHelpHostForTesting(std::optional<QString> host) {
    scanSnapHostOverride() = std::move(host);
}

void zvScannerViewController::setDelegate(zvScannerDelegate* delegate) {
    // The raw pointer is used only while the lifetime token lives. Once the delegate is destroyed
    // the token expires and delegate() gives null. Setting null stores an empty token, which
    // counts as expired too.
    delegate_ = delegate;
    delegateLife_ = delegate != nullptr ? delegate->scannerDelegateLifetime() : std::weak_ptr<const void>();
}

zvScannerDelegate* zvScannerViewController::delegate() const { return delegateLife_.expired() ? nullptr : delegate_; }

QVariantMap zvScannerViewController::scanSnapEntry() {
    initScannerResources();
    return {{QStringLiteral("icon"), QIcon(QStringLiteral(":/scanner/ScanSnap.png"))},
            {QStringLiteral("name"), QStringLiteral("ScanSnap")}};
}

// The map type alone marks the entry, since device rows hold a DevicePointer. Another kind of row
// stored as a map would be taken for ScanSnap.
bool zvScannerViewController::isScanSnapEntry(const QVariant& entry) {
    return entry.metaType() == QMetaType::fromType<QVariantMap>();
}

// Builds the device list on the left and four panels stacked in the detail area on the right. The
// widgets are children of the returned root and go with it.
QWidget* zvScannerViewController::loadView() {
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("zvScannerViewController"));
    auto* layout = new QHBoxLayout(root);

    arrayController_ = new platform::ArrayController(this);
    // awakeFromNib: adding an entry never selects it.
    arrayController_->setSelectsInsertedObjects(false);
    // Answers for device rows only; an entry without a device gets an empty value from here.
    arrayController_->setKeyReader([this](const QVariant& object, const QString& key) -> QVariant {
        const auto device = deviceOf(object);
        if (!device) return {};
        if (key == QLatin1String("name")) return device->name();
        if (key == QLatin1String("icon")) return device->icon();
        if (key == QLatin1String("identifier")) return device->identifier();
        if (key == QLatin1String("listName")) {
            // Two scanners of one model look alike; their SANE names tell them apart.
            int alike = 0;
            for (const QVariant& entry : arrayController_->arrangedObjects()) {
                const auto other = deviceOf(entry);
                if (other && other->name() == device->name()) ++alike;
            }
            // The count includes the device itself, so 1 means the name is unique. Two devices
            // named X with identifiers a and b show a second line with a or b; a lone X shows just
            // its name.
            return alike > 1 ? device->name() + QLatin1Char('\n') + device->identifier() : device->name();
        }
        return {};
    });
    arrayController_->bind(Qt::DisplayRole, QStringLiteral("listName"));
    arrayController_->bind(Qt::ToolTipRole, QStringLiteral("identifier"));
    arrayController_->bind(Qt::DecorationRole, QStringLiteral("icon"),
                           QString::fromLatin1(zvCGImageRefToNSImageTransformer::kName));

    deviceList_ = new QListView(root);
    deviceList_->setObjectName(QStringLiteral("deviceList"));
    deviceList_->setModel(arrayController_);
    // Must follow setModel, which gives the list a fresh selection model. Sharing the controller's
    // model makes a click in the list show up in selectedObjects.
    deviceList_->setSelectionModel(arrayController_->selectionModel());
    deviceList_->setSelectionMode(QAbstractItemView::SingleSelection);
    deviceList_->setIconSize(QSize(32, 32));
    deviceList_->setSpacing(2);
    deviceList_->setFixedWidth(220);
    deviceList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    deviceList_->setTextElideMode(Qt::ElideRight);
    layout->addWidget(deviceList_);
    connect(arrayController_, &platform::ArrayController::selectionDidChange, this,
            &zvScannerViewController::tableViewSelectionDidChange);

    auto* detail = new QWidget(root);
    detail->setObjectName(QStringLiteral("detailArea"));
    auto* detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(detail, 1);

    scannerView_ = new QWidget(detail);
    scannerView_->setObjectName(QStringLiteral("scannerView"));
    auto* scannerLayout = new QVBoxLayout(scannerView_);
    scannerLayout->setContentsMargins(0, 0, 0, 0);
    scannerDeviceView_ = new platform::ScannerDeviceView(scannerView_);
    scannerDeviceView_->setObjectName(QStringLiteral("scannerDeviceView"));
    scannerDeviceView_->setDelegate(this);
    scannerLayout->addWidget(scannerDeviceView_);

    cameraView_ = new QWidget(detail);
    cameraView_->setObjectName(QStringLiteral("cameraView"));
    auto* cameraLayout = new QVBoxLayout(cameraView_);
    cameraLayout->setContentsMargins(0, 0, 0, 0);
    cameraDeviceView_ = new platform::CameraDeviceView(cameraView_);
    cameraDeviceView_->setObjectName(QStringLiteral("cameraDeviceView"));
    cameraDeviceView_->setDelegate(this);
    cameraLayout->addWidget(cameraDeviceView_);

    defaultView_ = new QWidget(detail);
    defaultView_->setObjectName(QStringLiteral("defaultView"));
    auto* defaultLayout = new QVBoxLayout(defaultView_);
    auto* defaultIcon = new QLabel(defaultView_);
    defaultIcon->setPixmap(QIcon(QStringLiteral(":/scan/scanner.svg")).pixmap(96, 96));
    defaultIcon->setAlignment(Qt::AlignCenter);
    auto* defaultText = new QLabel(lc(QStringLiteral("scanner.default.message")), defaultView_);
    defaultText->setAlignment(Qt::AlignCenter);
    defaultText->setWordWrap(true);
    defaultLayout->addStretch(1);
    defaultLayout->addWidget(defaultIcon);
    defaultLayout->addWidget(defaultText);
    defaultLayout->addStretch(1);

    scanSnapView_ = new QWidget(detail);
    scanSnapView_->setObjectName(QStringLiteral("scanSnapView"));
    auto* snapLayout = new QVBoxLayout(scanSnapView_);
    auto* snapIcon = new QLabel(scanSnapView_);
    snapIcon->setPixmap(QIcon(QStringLiteral(":/scanner/ScanSnap.png")).pixmap(64, 64));
    snapIcon->setAlignment(Qt::AlignCenter);
    auto* snapText = new QLabel(lc(QStringLiteral("scanner.scansnap.message")), scanSnapView_);
    snapText->setAlignment(Qt::AlignCenter);
    snapText->setWordWrap(true);
    auto* snapButtons = new QHBoxLayout;
    auto* openApp = new QPushButton(lc(QStringLiteral("scanner.scansnap.open")), scanSnapView_);
    openApp->setObjectName(QStringLiteral("openScanSnapAppButton"));
    // The property only records the action's name on the button, the kind of mark removeControl
    // searches for. The click itself is wired by the connect below.
    openApp->setProperty("action", QStringLiteral("doOpenScanSnapApp:"));
    auto* openHelp = new QPushButton(lc(QStringLiteral("scanner.scansnap.help")), scanSnapView_);
    openHelp->setObjectName(QStringLiteral("openScanSnapHelpButton"));
    openHelp->setProperty("action", QStringLiteral("doOpenScanSnapHelp:"));
    connect(openApp, &QPushButton::clicked, this, [this, sender = openApp] { tryToPerform("doOpenScanSnapApp:", sender); });
    connect(openHelp, &QPushButton::clicked, this,
            [this, sender = openHelp] { tryToPerform("doOpenScanSnapHelp:", sender); });
    snapButtons->addStretch(1);
    snapButtons->addWidget(openHelp);
    snapButtons->addWidget(openApp);
    snapButtons->addStretch(1);
    snapLayout->addStretch(1);
    snapLayout->addWidget(snapIcon);
    snapLayout->addWidget(snapText);
    snapLayout->addLayout(snapButtons);
    snapLayout->addStretch(1);

    // The panels share one layout, and hidden widgets take no room in it, so the one shown fills
    // the whole area. Code that shows a panel must hide the others.
    for (QWidget* panel : {scannerView_.data(), cameraView_.data(), defaultView_.data(), scanSnapView_.data()}) {
        detailLayout->addWidget(panel);
        panel->hide();
    }
    defaultView_->show();
    return root;
}

// The defaults are written before they are logged, so the log shows the values in force. The
// ScanSnap entry needs the array controller that loadView made. The bare call at the end creates
// the manager if need be, which starts device browsing before the window appears.
void zvScannerViewController::viewDidLoad() {
    setUpScannerDefaults();
    logScannerPreferences();
    addScanSnapEntryIfInstalled();
    zvScannerManager::shared();
}

void zvScannerViewController::setUpScannerDefaults() {
    if (defaultsSetUp) return;
    defaultsSetUp = true;
    auto& store = defaults();
    // This stored flag makes the scanner values a one-time start: they are written when it is
    // missing, and later choices of the user survive the next launch.
    if (!store.boolForKey("ScannerSetup3")) {
        store.setBool("ScannerSetup3", true);
        store.setInteger("IK_DocumentKind_0", 0);
        store.setInteger("IK_DetectSeparateItemsScanMode", 0);
        store.setInteger("IK_ScanBitDepth", 8);
        store.setInteger("IK_ScanResolution", 300);
        store.setInteger("IK_UseCustomScanSize", 0);
        store.setInteger("IK_ScannerDocumentType", 1);
    }
    // These lie outside the stored flag, so they are written again on the first setup of each
    // process and replace whatever was saved.
    store.setInteger("IK_Camera_selectedPathType", 2);
    store.setInteger("IK_Camera_preferPostPocessingApp", 0);
    store.setInteger("IK_Camera_selectedTag", 1000);
}

void zvScannerViewController::logScannerPreferences() {
    static const char* const keys[] = {"IK_DocumentKind_0",     "IK_DetectSeparateItemsScanMode",
                                       "IK_ScanBitDepth",       "IK_ScanResolution",
                                       "IK_UseCustomScanSize",  "IK_ScannerDocumentType",
                                       "IK_Camera_selectedPathType", "IK_Camera_preferPostPocessingApp",
                                       "IK_Camera_selectedTag", kShowFileType};
    std::string line = "Scanner preferences: {";
    bool first = true;
    for (const char* key : keys) {
        const QVariant value = defaults().objectForKey(key);
        // Keys without a value are left out, and the separator goes in front of later ones, giving
        // for instance {IK_ScanBitDepth = 8; IK_ScanResolution = 300}.
        if (!value.isValid()) continue;
        line += first ? "" : "; ";
        line += std::string(key) + " = " + value.toString().toStdString();
        first = false;
    }
    log().debug(line + "}");
}

void zvScannerViewController::addScanSnapEntryIfInstalled() {
    auto path = platform::DesktopApplication::pathForBundleIdentifier(kScanSnapHome);
    // The second application is looked up only when the first is not installed, the same order
    // openScanSnapApp uses. With neither, or without the icon resource, the list gets no entry.
    if (!path) path = platform::DesktopApplication::pathForBundleIdentifier(kScanSnapV10);
    if (!path) return;
    if (!QFile::exists(QStringLiteral(":/scanner/ScanSnap.png"))) return;
    arrayController_->addObject(scanSnapEntry());
}

void zvScannerViewController::scannerWillAppear() {
    log().info("Scanner window will appear");
    // Called for its effect: it makes sure the view is loaded, as the lines below use the list and
    // device views built by loadView.
    view();
    auto& manager = zvScannerManager::shared();
    // The manager lives as long as the process and keeps these callbacks, so they hold the
    // controller weakly and do nothing once it is gone.
    QPointer<zvScannerViewController> self(this);
    manager.setOnDeviceAdded([self](const platform::DevicePointer& device) {
        if (self) self->arrayController_->addObject(QVariant::fromValue(device));
    });
    manager.setOnDeviceRemoved([self](const platform::DevicePointer& device) {
        if (self) self->deviceRemoved(device);
    });
    manager.setWindowShown(true);
    sessionOpenRetryCount_ = 0;

    // Changes made while the callbacks were unset never reached the list, so the device rows are
    // rebuilt from the manager. The ScanSnap entry holds no device and stays. Rows are collected
    // first and removed afterwards, so the loop does not walk a list that is changing.
    QVariantList stale;
    for (const QVariant& entry : arrayController_->arrangedObjects()) {
        if (deviceOf(entry)) stale.push_back(entry);
    }
    arrayController_->removeObjects(stale);
    for (const auto& device : manager.devices()) arrayController_->addObject(QVariant::fromValue(device));

    scannerView_->hide();
    cameraView_->hide();
    scanSnapView_->hide();
    defaultView_->show();

    // One preference sets both the scanner's transfer mode and the download folder control, so the
    // two agree. The camera is memory-based whatever the preference says.
    const bool showFileType = defaults().boolForKey(kShowFileType);
    cameraDeviceView_->setTransferMode(platform::CameraDeviceView::TransferMode::memoryBased);
    scannerDeviceView_->setTransferMode(showFileType ? platform::ScannerDevice::TransferMode::fileBased
                                                     : platform::ScannerDevice::TransferMode::memoryBased);
    scannerDeviceView_->setDisplaysDownloadsDirectoryControl(showFileType);
    scannerDeviceView_->setDisplaysPostProcessApplicationControl(false);
    scannerDeviceView_->setHasDisplayModeSimple(true);
    scannerDeviceView_->setHasDisplayModeAdvanced(true);
}

void zvScannerViewController::scannerWillDisappear() {
    log().info("Scanner window will disappear");
    auto& manager = zvScannerManager::shared();
    // Unhooked first, so device changes from here on no longer touch the list; scannerWillAppear
    // catches up with them.
    manager.setOnDeviceAdded(nullptr);
    manager.setOnDeviceRemoved(nullptr);
    manager.setWindowShown(false);
    // A running scan is cancelled while the device is still attached; after the detach below it
    // could not be reached through the view. busy() is true only with a view and a device, so
    // neither needs a check here.
    if (busy()) scannerDeviceView_->scannerDevice()->cancelScan();
    if (scannerDeviceView_) scannerDeviceView_->setScannerDevice(nullptr);
    if (cameraDeviceView_) cameraDeviceView_->setCameraDevice(nullptr);
    // With no device attached busy() is now false, and listeners are told to ask again.
    emit busyChanged();
}

bool zvScannerViewController::busy() const {
    if (!scannerDeviceView_ || !scannerDeviceView_->scannerDevice()) return false;
    const platform::ScannerFunctionalUnit* unit = scannerDeviceView_->scannerDevice()->selectedFunctionalUnit();
    // An overview scan counts as busy as well. With no view, device or functional unit the answer
    // is false.
    return unit != nullptr && (unit->scanInProgress() || unit->overviewScanInProgress());
}

void zvScannerViewController::watchBusy() {
    // The old link goes first, so at most one unit reports here and a replaced unit no longer
    // does. Call this after attaching a device, since it reads the unit from the view.
    disconnect(busyConnection_);
    if (!scannerDeviceView_ || !scannerDeviceView_->scannerDevice()) return;
    if (auto* unit = scannerDeviceView_->scannerDevice()->selectedFunctionalUnit()) {
        busyConnection_ = connect(unit, &platform::ScannerFunctionalUnit::scanInProgressChanged, this,
                                  &zvScannerViewController::busyChanged);
    }
}

void zvScannerViewController::tableViewSelectionDidChange() {
    const QVariantList selected = arrayController_->selectedObjects();
    // Losing the selection leaves the shown panel and the attached device as they are.
    if (selected.isEmpty()) return;
    deviceBrowserViewSelectionDidChange(selected.front());
}

void zvScannerViewController::hideAllPanels() {
    defaultView_->hide();
    cameraView_->hide();
    scannerView_->hide();
    scanSnapView_->hide();
}

void zvScannerViewController::deviceBrowserViewSelectionDidChange(const QVariant& entry) {
    // A new choice gets the full number of retries, whatever the previous device used up.
    sessionOpenRetryCount_ = 0;
    log().info("selected device: " + describeEntry(entry));
    hideAllPanels();
    if (isScanSnapEntry(entry)) {
        scanSnapView_->show();
        return;
    }
    const auto device = deviceOf(entry);
    if (!device) {
        defaultView_->show();
        return;
    }
    // Set before the device is attached to a view, so a session callback that comes during
    // attaching already reaches this controller.
    device->setDelegate(this);
    if (device->isScanner()) {
        if (!std::dynamic_pointer_cast<platform::ScannerDevice>(device)) return;
        // Selection changes arrive through a Qt signal, and exceptions must not pass through Qt's
        // event handling, so a failed setup ends in the log.
        try {
            setUpScanner(device);
        } catch (const std::exception& error) {
            log().error(std::string("Scanner setup error: ") + error.what());
        }
    } else if (device->isCamera()) {
        setUpCamera(device);
    } else {
        defaultView_->show();
    }
    log().info("selected device setup complete: " + describeEntry(entry));
}

void zvScannerViewController::setUpScanner(const std::shared_ptr<platform::Device>& device) {
    // The caller has already checked this cast, so the result is not null here.
    auto scanner = std::dynamic_pointer_cast<platform::ScannerDevice>(device);
    const bool fileBased = defaults().boolForKey(kShowFileType);
    scanner->setTransferMode(fileBased ? platform::ScannerDevice::TransferMode::fileBased
                                       : platform::ScannerDevice::TransferMode::memoryBased);
    // Transfer mode and document type are set before the device is attached, so the view gets a
    // scanner that is already configured. watchBusy comes after attaching because it finds the
    // unit through the view.
    scanner->setDocumentType(QStringLiteral("public.png"));
    scannerDeviceView_->setScannerDevice(scanner);
    watchBusy();
    scannerView_->show();
}

void zvScannerViewController::setUpCamera(const std::shared_ptr<platform::Device>& device) {
    cameraDeviceView_->setTransferMode(platform::CameraDeviceView::TransferMode::memoryBased);
    if (auto camera = std::dynamic_pointer_cast<platform::CameraDevice>(device)) cameraDeviceView_->setCameraDevice(camera);
    cameraView_->show();
    // Takes the control for downloading everything out of the camera view. On a later selection
    // the search finds nothing, unless the view has made the control anew, and the call has no
    // effect.
    removeControl(cameraDeviceView_, QStringLiteral("doDownloadAllItems:"));
}

void zvScannerViewController::removeControl(QWidget* in, const QString& action) {
    if (in == nullptr) return;
    // Searches depth first, starting with the given widget, and stops at the first one whose
    // action property matches. It is a std::function because a plain lambda cannot call itself by
    // name.
    std::function<QWidget*(QWidget*)> search = [&](QWidget* widget) -> QWidget* {
        if (widget->property("action").toString() == action) return widget;
        for (QObject* child : widget->children()) {
            if (auto* childWidget = qobject_cast<QWidget*>(child)) {
                if (QWidget* found = search(childWidget)) return found;
            }
        }
        return nullptr;
    };
    QWidget* found = search(in);
    if (found == nullptr) return;
    // Removed from its superview: out of the layout and gone.
    found->hide();
    found->setParent(nullptr);
    // Without a parent nothing else deletes the widget, so this is what frees it. Waiting for the
    // event loop lets any of its handlers that are still running finish first.
    found->deleteLater();
}

void zvScannerViewController::doOpenScanSnapApp(QObject*) { openScanSnapApp(); }
void zvScannerViewController::doOpenScanSnapHelp(QObject*) { openScanSnapHelp(); }

void zvScannerViewController::openScanSnapApp() {
    // Looked up anew on each click, as the application may have been moved or removed since the
    // entry was listed; if neither is found, nothing happens.
    auto path = platform::DesktopApplication::pathForBundleIdentifier(kScanSnapHome);
    if (!path) path = platform::DesktopApplication::pathForBundleIdentifier(kScanSnapV10);
    if (!path) return;
    platform::DesktopApplication::open(*path);
}

void zvScannerViewController::openScanSnapHelp() {
    std::optional<QUrl> url;
    // The delegate's page comes first; the built-in one is put together only when there is no
    // delegate or it names none.
    if (zvScannerDelegate* target = delegate()) url = target->scanSnapHelpURL();
    if (!url) {
        const QString host =
            scanSnapHostOverride().value_or(QString::fromLatin1(VELLUMO_SCANSNAP_HELP_HOST));
        // The help pages live on a host of their own; without one there is none.
        if (host.isEmpty()) return;
        url = QUrl(QStringLiteral("https://") + host + QStringLiteral("/help?ref=app&kw=scansnap#scansnap"));
    }
    // Applies to the delegate's page too: anything but a valid https address is dropped without
    // opening.
    if (url->scheme() != QLatin1String("https") || !url->isValid()) return;
    platform::Workspace::open(*url);
}

// Only writes to the log and leaves the image as it is. A null image is logged with zero sizes, so
// the helpers are not asked to measure it.
void zvScannerViewController::logScanDPIInfo(const QImage& image) {
    const QSizeF points = image.isNull() ? QSizeF() : vellumokit::pointSize(image);
    const double dpi = image.isNull() ? 0.0 : vellumokit::dpi(image);
    log().debug("Scan image size points=" + keshkit::decimalPairText(points.width(), points.height()) + " pixels=(" +
                std::to_string(image.width()) + ", " + std::to_string(image.height()) +
                ") dpi=" + keshkit::decimalText(dpi));
    if (!scannerDeviceView_ || !scannerDeviceView_->scannerDevice()) return;
    const platform::ScannerFunctionalUnit* unit = scannerDeviceView_->scannerDevice()->selectedFunctionalUnit();
    if (unit == nullptr) return;
    const unsigned resolution = unit->resolution();
    // A resolution of 0 means the unit has none to report, and comparing against it would log a
    // meaningless difference.
    if (resolution < 1) {
        log().debug("Scanner scanResolution not available");
        return;
    }
    // The difference is taken without its sign: a unit at 300 with an image of 290 dpi gives 10,
    // as does an image of 310.
    log().debug("Scanner scanResolution=" + keshkit::decimalText(double(resolution)) + " image dpi=" +
                keshkit::decimalText(dpi) + " delta=" + keshkit::decimalText(std::fabs(double(resolution) - dpi)));
}

void zvScannerViewController::handOn(const QByteArray& data) {
    QImage image;
    // Scanner and camera results both come through here. Data that does not decode as an image,
    // empty data included, ends here and the delegate hears nothing.
    if (!image.loadFromData(data)) return;
    logScanDPIInfo(image);
    // The image is encoded afresh whatever format it came in, so the delegate receives PNG data as
    // its interface promises.
    const QByteArray png = vellumokit::smartDataForPNG(image);
    if (png.isEmpty()) return;
    // Asked for only now, so a delegate that has gone away since the scan began is skipped.
    if (zvScannerDelegate* target = delegate()) target->handleScanData(png);
}

void zvScannerViewController::didScanToURL(platform::ScannerDeviceView*, const std::optional<QString>& path,
                                           const std::optional<QByteArray>& data,
                                           const std::optional<platform::Error>& error) {
    // An error alone does not end the call: data or a file delivered along with it is still used.
    if (error) log().warning("Scanner result error: " + describe(*error));
    log().info("didScanToURL " + (path ? QUrl::fromLocalFile(*path).toString().toStdString() : std::string("nil")) +
               " fileData.length " + std::to_string(data ? data->size() : 0));
    // Data in memory wins over the path, and a file named beside it is then left untouched. Empty
    // data counts as none and falls through to the file.
    if (data && !data->isEmpty()) {
        handOn(*data);
        return;
    }
    if (!path) {
        log().warning("Did not receive any data from scanner");
        return;
    }
    QByteArray contents;
    QFile file(*path);
    if (file.open(QIODevice::ReadOnly)) contents = file.readAll();
    // Closed before removal, because some systems refuse to delete an open file. The contents are
    // in memory by then, so handOn does not need the file.
    file.close();
    QFile::remove(*path);
    if (contents.isEmpty()) {
        log().warning("Did not receive any data from scanner");
        return;
    }
    handOn(contents);
}

void zvScannerViewController::didDownloadFile(platform::CameraDeviceView*, const platform::CameraFile&,
                                              const std::optional<QString>& location,
                                              const std::optional<QByteArray>& data,
                                              const std::optional<platform::Error>& error) {
    // Data that is present wins even when empty, unlike in didScanToURL; handOn then stops at
    // decoding.
    if (data) {
        handOn(*data);
        return;
    }
    if (!location) {
        // The error is logged only when neither data nor a location came with it.
        if (error) log().warning("cameraDeviceView download error: " + describe(*error));
        return;
    }
    QFile file(*location);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray contents = file.readAll();
        file.close();
        handOn(contents);
    }
    // Comes last, after the contents have been read and handed on.
    QFile::remove(*location);
}

std::optional<QString> zvScannerViewController::lcOrNone(const QString& key) {
    const QString text = lc(key);
    // A text equal to its key is taken as missing. The alert then shows its title alone instead of
    // a raw key.
    if (text.isEmpty() || text == key) return std::nullopt;
    return text;
}

void zvScannerViewController::didEncounterError(platform::ScannerDeviceView*, const std::optional<platform::Error>& error) {
    if (!error) return;
    const auto code = scannerErrorCode(error->code());
    // A number without an enumerator is not silent: it is logged as "unknown" with its value. Only
    // known codes can be silenced or lead to a reconnect, so feederEmpty (-9936) is logged and
    // goes no further.
    if (code && isSilentScannerError(*code)) return;
    log().warning("Scanner error (" + std::string(code ? scannerErrorName(*code) : "unknown") + " " +
                  std::to_string(error->code()) + "): " + describe(*error));
    if (code && needsScannerReconnect(*code)) {
        // The alert blocks until it is dismissed, so the reset starts after that. The scanner may
        // have been unplugged while it was open; resetScannerConnection checks for that.
        showModalAlert(lc(QStringLiteral("scanner.error.reconnecting.title")),
                       lcOrNone(QStringLiteral("scanner.error.reconnecting.message")));
        resetScannerConnection();
    }
}

// Filters like the scanner's version but only logs, since the reset works on the attached scanner
// and not on a camera.
void zvScannerViewController::didEncounterError(platform::CameraDeviceView*, const std::optional<platform::Error>& error) {
    if (!error) return;
    const auto code = scannerErrorCode(error->code());
    if (code && isSilentScannerError(*code)) return;
    log().warning("cameraDeviceView error: " + describe(*error));
}

void zvScannerViewController::didOpenSessionWithError(platform::Device* device,
                                                      const std::optional<platform::Error>& error) {
    if (!error) {
        log().info("didOpenSessionWithError: success");
        sessionOpenRetryCount_ = 0;
        // A late success from a device that is no longer attached must not touch the busy state.
        // For the attached one the selected unit may have changed with the opened session, so it
        // is watched anew.
        if (scannerDeviceView_ && scannerDeviceView_->scannerDevice().get() == device) {
            watchBusy();
            emit busyChanged();
        }
        return;
    }
    const long long code = error->code();
    log().warning("didOpenSessionWithError (" + std::to_string(code) + "): " + describe(*error));
    const bool current = scannerDeviceView_ && scannerDeviceView_->scannerDevice() &&
                         scannerDeviceView_->scannerDevice().get() == device;
    // Only the busy code from the scanner still attached is worth a retry. Another code or another
    // device ends the series and sets the count back.
    if (!current || code != kSessionOpenBusy) {
        sessionOpenRetryCount_ = 0;
        return;
    }
    // The first failure gives attempt 1 with no delay, the second gives attempt 2 after 1 second.
    // Each reset then keeps the scanner detached for another 1.5 seconds, so it is attached again
    // about 1.5 and 2.5 seconds after the failures. A third failure finds the count at 2 and gives
    // up.
    if (sessionOpenRetryCount_ < kMaxSessionRetries) {
        const std::int64_t attempt = ++sessionOpenRetryCount_;
        const double delay = double(attempt - 1);
        log().info("Session open failed (-21345), retrying via connection reset in " + keshkit::decimalText(delay) +
                   "s (attempt " + std::to_string(attempt) + "/" + std::to_string(kMaxSessionRetries) + ")");
        QPointer<zvScannerViewController> self(this);
        schedule(delay, [self] {
            // The window may have closed during the delay, and a hidden one must not take hold of
            // the scanner again.
            if (self && self->isWindowVisible()) self->resetScannerConnection();
        });
        return;
    }
    sessionOpenRetryCount_ = 0;
    log().error("Scanner connection failed after 2 retries \u2014 scanner may be in use by another app");
    QPointer<zvScannerViewController> self(this);
    // Put off to a later turn of the main queue, because connectionFailed detaches the device and
    // opens a modal alert, which should not happen inside that device's own callback.
    platform::MainQueue::async([self] {
        if (self) self->connectionFailed();
    });
}

void zvScannerViewController::connectionFailed() {
    // Detaching and switching panels come before the alert, which waits for the user; the scanner
    // is not held while it is open.
    if (scannerDeviceView_) scannerDeviceView_->setScannerDevice(nullptr);
    scannerView_->hide();
    defaultView_->show();
    showModalAlert(lc(QStringLiteral("scanner.error.connection.failed.title")),
                   lcOrNone(QStringLiteral("scanner.error.connection.failed.message")));
}

void zvScannerViewController::didCloseSessionWithError(platform::Device*, const std::optional<platform::Error>& error) {
    log().info("didCloseSessionWithError " + (error ? describe(*error) : std::string("nil")));
}

// Nothing to do here: unplugging is handled by deviceRemoved, which the manager's removal callback
// runs.
void zvScannerViewController::didRemoveDevice(platform::Device*) {}

// Detaches the scanner now and attaches the same one again after kResetDelay. The outcome of that
// attempt arrives in didOpenSessionWithError, which counts the retries.
void zvScannerViewController::resetScannerConnection() {
    const auto device = scannerDeviceView_ ? scannerDeviceView_->scannerDevice() : nullptr;
    if (!device) {
        log().warning("No scanner device to reset");
        return;
    }
    log().info("Resetting scanner connection for: " +
               (device->name().isEmpty() ? std::string("unknown") : device->name().toStdString()));
    scannerDeviceView_->setScannerDevice(nullptr);
    emit busyChanged();
    QPointer<zvScannerViewController> self(this);
    // The block holds its own shared pointer, which keeps the device alive while no view holds it.
    // The controller is held weakly and checked again when the block runs.
    schedule(kResetDelay, [self, device] {
        if (!self || !self->isWindowVisible() || !self->scannerDeviceView_) return;
        // A scanner unplugged meanwhile stays detached: it cannot be opened.
        const auto& present = zvScannerManager::shared().devices();
        if (std::find(present.begin(), present.end(), platform::DevicePointer(device)) == present.end()) return;
        // Read again here, so a preference changed during the delay takes effect. The mode is set
        // before attaching, as in setUpScanner.
        const bool fileBased = defaults().boolForKey(kShowFileType);
        device->setTransferMode(fileBased ? platform::ScannerDevice::TransferMode::fileBased
                                          : platform::ScannerDevice::TransferMode::memoryBased);
        self->scannerDeviceView_->setScannerDevice(device);
        self->watchBusy();
        log().info("Scanner connection reset initiated");
    });
}

void zvScannerViewController::deviceRemoved(const platform::DevicePointer& device) {
    arrayController_->removeObject(QVariant::fromValue(device));
    // Compared with isEqual, as in the manager, so a removal announced through another object for
    // the same device still detaches it.
    if (scannerDeviceView_ && scannerDeviceView_->scannerDevice() && device &&
        scannerDeviceView_->scannerDevice()->isEqual(*device)) {
        scannerDeviceView_->setScannerDevice(nullptr);
        emit busyChanged();
    }
}

bool zvScannerViewController::isWindowVisible() const {
    // Asked first, so that merely checking visibility does not go on to load the view through
    // view().
    if (!isViewLoaded()) return false;
    QWidget* top = const_cast<zvScannerViewController*>(this)->view()->window();
    return top != nullptr && top->isVisible();
}

void zvScannerViewController::schedule(double seconds, std::function<void()> block) {
    // A replaced scheduler gets the block without this controller as context, so blocks must guard
    // themselves with a weak pointer, as the callers here do.
    if (scheduler()) {
        scheduler()(seconds, std::move(block));
        return;
    }
    // Seconds are rounded to whole milliseconds, so 1.5 becomes 1500. With this as context Qt
    // drops the call when the controller is destroyed. A delay of 0 still waits for the event
    // loop, so the first retry does not run inside the callback that asked for it.
    QTimer::singleShot(int(std::lround(seconds * 1000)), Qt::PreciseTimer, this, std::move(block));
}

}  // namespace vellumo
