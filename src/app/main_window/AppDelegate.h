#pragma once

#include <QByteArray>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/libs/app_crash/KeshAppDelegate.h"
#include "app/libs/scanner/zvScannerDelegate.h"
#include "app/main_window/LaunchRequest.h"
#include "platform/ui/Document.h"
#include "platform/ui/Responder.h"

class QImage;
class QMimeData;
class QWindow;

namespace platform {
class WindowController;
}  // namespace platform

namespace vellumo {

class MainViewController;
class zvScannerWindowController;
class SmartDocument;

// The application delegate, one for the whole run: its construction is the
// application's start-up (settings, crash reporting, the kit's context, the
// one-time copy of recognition data, the installation id); it opens what a
// launch or a later launch brings (files, addresses, the clipboard as a
// service), receives scans, keeps the document whose window was last active,
// and answers the application-wide commands at the end of every responder
// chain: new and open documents, quit, preferences, links, updates, support.
// Main thread only, except handleScanData().
class AppDelegate : public KeshAppDelegate, public zvScannerDelegate {
    Q_OBJECT
public:
    // Preference tabs by the property of the tab controller that names them.
    static constexpr const char* kTabIndexOCR = "tabIndexOCR";
    static constexpr const char* kTabIndexSqueeze = "tabIndexSqueeze";
    static constexpr const char* kTabIndexActions = "tabIndexActions";
    static constexpr const char* kPreferencesIdentifier = "PreferencesWindowController";
    // Standard defaults: the recognition data has been copied once.
    static constexpr const char* kTesseractMigrationKey = "TesseractMigration1";

    // Runs the start-up steps in order; once per process.
    AppDelegate();
    // Only becomes the application delegate, without the start-up steps (tests).
    struct WithoutStartUp {};
    explicit AppDelegate(WithoutStartUp);
    ~AppDelegate() override;

    // The application delegate while it is one of these.
    static AppDelegate* shared();

    platform::WindowController* preferencesWindowController() const { return preferencesWindowController_.get(); }
    // Never made; kept for the other windows' commands.
    platform::WindowController* observedFoldersWindowController() const { return nullptr; }
    // The scanner window's controller, made by the first scanner command.
    zvScannerWindowController* scannerWindowController() const { return scannerWindowController_.get(); }
    // The document whose window was last active; empties when it goes.
    platform::Document* lastActiveDocument() const { return lastActiveDocument_.data(); }
    void setLastActiveDocument(platform::Document* document) { lastActiveDocument_ = document; }

    // Lifecycle, called by AppMain in this order. `openUntitled`: whether
    // the launch brought nothing to open.
    void applicationWillFinishLaunching(bool openUntitled);
    // A window became the focus window: a document window makes its
    // document the last active one; any other window changes nothing.
    void handleWindowDidBecomeKey(QWindow* window);
    bool applicationShouldOpenUntitledFile() const { return true; }
    // A launch without arguments while this instance runs: the last active
    // document's window comes forward, else a new untitled document opens.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void applicationWillTerminate();
    // Opens each address in turn (see the .cpp for the routing).
    void openURLs(const QStringList& addresses);
    void applicationDidFinishLaunching();
    bool applicationSupportsSecureRestorableState() const { return true; }

    // A new untitled document for the service pasteboard, or for the drag
    // pasteboard when both carry the same "public.url" (else
    // "public.url-name") text. The drag pasteboard may be null.
    void openService(const QMimeData* servicePasteboard, const QMimeData* dragPasteboard);
    // The launch's "--service": the clipboard, read once the new document's
    // window is active (Wayland gives the clipboard to a focused program only).
    void serveClipboard();
    // What a later launch handed over.
    void handleLaunchRequest(const LaunchRequest& request);

    // One scanned page as PNG data; any thread, returns at once. The page
    // goes to the current document, else the last active one, else a new one.
    void handleScanData(const QByteArray& data) override;
    // Shows the scanner window, made and set up on the first call.
    void doOpenScanner(QObject* sender);

    // Commands.
    void doOpenPreferences(QObject* sender);
    void doOpenPreferencesOCR(QObject* sender);
    void doOpenPreferencesSqueeze(QObject* sender);
    void doOpenPreferencesActions(QObject* sender);
    void openPreferences(const char* tabIndexProperty);
    // The shared update checker's check on the beta feed or not; nothing
    // when the build has no checker.
    void checkForUpdates(bool beta);
    // The first window controller of that identifier that a registered
    // factory makes (platform::WindowControllerFactories, in order); null
    // when none does.
    std::unique_ptr<platform::WindowController> loadWindowController(const QString& identifier);
    void newDocument(QObject* sender);
    void openDocument(QObject* sender);
    void terminate(QObject* sender);
    void orderFrontStandardAboutPanel(QObject* sender);

    // Where a link command leads ("doOpenHome:"); none for another selector
    // or without the build's web host (or Mastodon address).
    static std::optional<QUrl> linkAddress(std::string_view selector);
    // The link commands, in menu order; "doOpenAppStore:" and
    // "doOpenMacUpdate:" lead to the other platform's store pages and get no
    // menu item.
    static const std::vector<std::string>& linkSelectors();
    void openLink(std::string_view selector);

    bool validateUserInterfaceItem(const platform::UserInterfaceItem& item) override;

    // Notifications: shown also while the application is active; an
    // activation brings the last active window forward.
    bool shouldPresentNotification() const { return true; }
    void didActivateNotification();

    std::string sentryDNS() const override;
    std::string sentryURL() const override;
    std::string supportProductName() const { return "Vellumo"; }
    std::string supportFormIdentifier() const;

    // The support commands open the in-app support form (AppDelegateSupport.cpp).
    void doShowSupportForm(QObject* sender) override;
    void doShowSupportFormAfterCrash(QObject* sender) override;
    std::map<std::string, std::string> supportFormMetadata() const;

    // How scanned images reach a document's controller; tests watch it. Null
    // restores the controller's own intake.
    using ImageIntake = std::function<void(MainViewController& controller, const QImage& image, const QByteArray& png)>;
    static void setImageIntakeForTesting(ImageIntake intake);

signals:
    // Emitted at the end of applicationDidFinishLaunching().
    void didFinishLaunching();
    // After each launch request has been dealt with.
    void launchRequestHandled();

private:
    void registerActions();
    // The messaging client's form is the in-app support form.
    void installSupportForm();
    void runStartUpSteps();
    void migrateTesseractData();
    void makeInstallationIdentifier();
    void becomeNotificationDelegate();
    void resignNotificationDelegate();
    void routeAddress(const QString& address);
    void importIntoNewDocument(const QUrl& url);
    void openDocumentFile(const QString& path);
    void deliverScan(const QByteArray& data);
    platform::Document* scanTarget();
    void bringForward(platform::Document* document);
    // Hands an address of our own scheme to the support side.
    void forwardSupportURL(const QString& address);

    std::unique_ptr<platform::WindowController> preferencesWindowController_;
    std::unique_ptr<zvScannerWindowController> scannerWindowController_;
    QPointer<platform::Document> lastActiveDocument_;
    QMetaObject::Connection focusConnection_;
    std::shared_ptr<void> notificationAnswers_;
};

}  // namespace vellumo
