/*
 * Sets up the application's delegate in a fixed order and then answers the launch, focus, reopen
 * and termination events. Both constructors register the actions and the support form first; the
 * normal one goes on to defaults, crash client, kit context, data copy and installation id. After
 * launch, focus changes feed the last active document, which a later reopening brings forward
 * instead of opening a new one. The delegate is also registered in two global places, and the
 * destructor withdraws it from both.
 */
#include "app/main_window/AppDelegate.h"

#include "app/libs/scanner/zvScannerWindowController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QUuid>
#include <QWindow>

#include "app/document/SmartDocument.h"
#include "app/libs/app/AppMover.h"
#include "app/libs/extensions/AppSharedFolder.h"
#include "app/libs/extensions/UserDefaultsVellumo.h"
#include "app/libs/logging_common/Log.h"
#include "app/main_window/MainMenu.h"
#include "kits/keshkit/FileManager.h"
#include "kits/vellumokit/ContextInfo.h"
#include "kits/vellumokit/ocr/OCRSettings.h"
#include "kits/vellumokit/SettingsKeys.h"
#include "kits/vellumokit/ocr/zvVisionOCR.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/ActionRouter.h"
#include "platform/ui/DocumentController.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowController.h"

#ifndef VELLUMO_MESSAGING_FORM_ID
#define VELLUMO_MESSAGING_FORM_ID ""
#endif

namespace vellumo {

AppDelegate::AppDelegate() {
    registerActions();
    installSupportForm();
    runStartUpSteps();
}

// Skips settings, crash client, data copy and installation id, but still registers in both global
// places, so shared() and the action routing work as in a full run.
AppDelegate::AppDelegate(WithoutStartUp) {
    registerActions();
    installSupportForm();
    setApplicationDelegate(this);
    platform::ActionRouter::setApplicationDelegate(this);
}

// A global registration is cleared only while it still names this object, so a delegate that has
// taken over in the meantime keeps its place.
AppDelegate::~AppDelegate() {
    QObject::disconnect(focusConnection_);
    resignNotificationDelegate();
    if (platform::ActionRouter::applicationDelegate() == this) platform::ActionRouter::setApplicationDelegate(nullptr);
    if (KeshAppDelegate::applicationDelegate() == this) setApplicationDelegate(nullptr);
}

// Null when no delegate is registered or when the registered one is of another class.
AppDelegate* AppDelegate::shared() { return qobject_cast<AppDelegate*>(KeshAppDelegate::applicationDelegate()); }

void AppDelegate::runStartUpSteps() {
    // Every setting is registered before anything reads one, the crash
    // client's own start included.
    UserDefaultsVellumo::setupDefaults();
    init();
    platform::ActionRouter::setApplicationDelegate(this);
    vellumokit::setContext({UserDefaultsVellumo::kAppGroup, UserDefaultsVellumo::kCompanyGroup});
    migrateTesseractData();
    vellumokit::setupOCRDefaults();
    makeInstallationIdentifier();
}

void AppDelegate::migrateTesseractData() {
    auto& standard = platform::UserDefaults::standardUserDefaults();
    if (standard.boolForKey(kTesseractMigrationKey)) return;
    log().info("Tesseract migration");
    if (const auto support = keshkit::FileManager::zrPrivateApplicationSupportFolder()) {
        const QUrl source = QUrl::fromLocalFile(QString::fromStdString((*support / "tessdata").string()));
        if (keshkit::FileManager::zrIsDir(source)) {
            const QUrl destination = QUrl::fromLocalFile(QString::fromStdString((appSharedFolderForCompany() / "tessdata").string()));
            log().info("Tesseract copy from " + source.toString(QUrl::FullyEncoded).toStdString() + " to " +
                       destination.toString(QUrl::FullyEncoded).toStdString());
            // Tried once: a failed copy is not tried again at the next start.
            if (!keshkit::FileManager::zrForceCopy(source, destination)) log().warning("Tesseract copy failed");
        }
    }
    // Set also when there was no folder to copy, so recognition data that turns up at the old
    // place later is not picked up.
    standard.setBool(kTesseractMigrationKey, true);
    standard.synchronize();
}

void AppDelegate::makeInstallationIdentifier() {
    auto& shared = UserDefaultsVellumo::shared();
    // An existing value stays, even an empty one.
    if (shared.stringForKey(vellumokit::AuthClientId)) return;
    // A UUID has 36 characters, four of them hyphens, so what is stored is 32 upper-case hex
    // digits: "0f8e1c2a-…" begins as "0F8E1C2A".
    const QString identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).remove(QLatin1Char('-')).toUpper();
    shared.setString(vellumokit::AuthClientId, identifier.toStdString());
    shared.synchronize();
}

std::string AppDelegate::sentryDNS() const { return KeshAppDelegate::sentryDNS(); }

std::string AppDelegate::sentryURL() const { return KeshAppDelegate::sentryURL(); }

std::string AppDelegate::supportFormIdentifier() const { return VELLUMO_MESSAGING_FORM_ID; }

void AppDelegate::applicationWillFinishLaunching(bool openUntitled) {
    // The Services provider is the launch's "--service" here (AppMain).
    log().info("Did launch Vellumo");
    becomeNotificationDelegate();
    MainMenu::installOnDocumentWindows();
    // A second call replaces the connection, otherwise one focus change would be handled twice.
    if (focusConnection_) QObject::disconnect(focusConnection_);
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        focusConnection_ = QObject::connect(application, &QGuiApplication::focusWindowChanged, this,
                                            [this](QWindow* window) { handleWindowDidBecomeKey(window); });
    }
    // A launch that opens something needs no empty document beside it.
    if (openUntitled && platform::DocumentController::shared()->currentDocument() == nullptr) {
        platform::DocumentController::shared()->openUntitledDocument(true);
    }
}

void AppDelegate::handleWindowDidBecomeKey(QWindow* window) {
    // Focus leaving the application arrives as null; the last active document is kept so that a
    // reopening can still find it.
    if (window == nullptr) return;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // A widget without a native window has a null handle and cannot match, since the focus
        // window is not null here.
        if (widget->windowHandle() != window) continue;
        auto* documentWindow = qobject_cast<platform::Window*>(widget);
        if (documentWindow == nullptr || documentWindow->document() == nullptr) return;
        for (platform::Document* document : platform::DocumentController::shared()->documents()) {
            // The window knows its document only as a responder, so the controller's list is
            // searched for the matching Document pointer; one that is not in the list leaves the
            // last active document unchanged.
            if (static_cast<platform::Responder*>(document) == documentWindow->document()) {
                lastActiveDocument_ = document;
                return;
            }
        }
        return;
    }
}

bool AppDelegate::applicationShouldHandleReopen(bool) {
    platform::Document* document = lastActiveDocument();
    // A document that has lost its window controllers counts as none, and a new untitled one
    // opens.
    if (document != nullptr && !document->windowControllers().empty()) {
        bringForward(document);
    } else {
        platform::DocumentController::shared()->openUntitledDocument(true);
    }
    return false;
}

void AppDelegate::bringForward(platform::Document* document) {
    // Needs at least one window controller, as front() on an empty list is undefined; both callers
    // test this first.
    platform::WindowController* controller = document->windowControllers().front();
    controller->showWindow(QCoreApplication::instance());
    if (QWidget* window = controller->window()) {
        window->raise();
        window->activateWindow();
    }
}

void AppDelegate::applicationWillTerminate() { QObject::disconnect(focusConnection_); }

void AppDelegate::applicationDidFinishLaunching() {
    // A portable copy offers to move itself into ~/Applications; a
    // Debian-installed copy is never moved.
    AppMover::moveIfNecessary();
    vellumokit::zvVisionOCR::warmup();
    log().info("Did finish launching");
    emit didFinishLaunching();
}

void AppDelegate::handleLaunchRequest(const LaunchRequest& request) {
    if (request.isEmpty()) {
        applicationShouldHandleReopen(true);
    } else {
        // A request may carry both: its files and addresses are opened first, then the clipboard
        // gets a document of its own.
        if (!request.addresses.isEmpty()) openURLs(request.addresses);
        if (request.service) serveClipboard();
    }
    // Emitted for both branches. The clipboard may still be waiting for its window's focus at this
    // point, because serveClipboard() can finish later.
    emit launchRequestHandled();
}

}  // namespace vellumo
