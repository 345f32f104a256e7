// The application-wide commands at the end of every responder chain.
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>
#include <QVariant>
#include <array>

#include "app/document/SmartDocument.h"
#include "app/libs/app/Updater.h"
#include "app/libs/logging_common/Log.h"
#include "app/main_window/AppDelegate.h"
#include "platform/core/Bundle.h"
#include "platform/core/BundleInfo.h"
#include "platform/ui/ActionRouter.h"
#include "platform/ui/DocumentController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowController.h"
#include "platform/ui/WindowControllerFactories.h"
#include "platform/ui/Workspace.h"

#if __has_include("platform/core/ProductWebHost.h")
#include "app/libs/scanner/zvScannerWindowController.h"
#include "platform/core/ProductWebHost.h"
// Defined by the presence of the header, so this source builds with or without it. Without it
// linkAddress() has an answer for the Mastodon row only.
#define VELLUMO_HAVE_PRODUCT_WEB_HOST 1
#endif
#if __has_include("platform/ui/UserNotificationCenter.h")
#include "platform/ui/UserNotificationCenter.h"
// Chooses between the real notification functions at the end of this source and empty ones.
#define VELLUMO_HAVE_USER_NOTIFICATIONS 1
#endif

#ifndef VELLUMO_MASTODON_URL
#define VELLUMO_MASTODON_URL ""
#endif

namespace vellumo {
namespace {

struct Link {
    const char* selector;
    const char* path;  // on the product's web host; null: the Mastodon profile
};

// One row is enough for a new link command: registerActions() makes an action of it and
// linkSelectors() lists it. The order of the rows is the order that linkSelectors() returns.
constexpr std::array kLinks{
    Link{"doOpenHome:", "/help?ref=app"},
    Link{"doOpenNewsletter:", "/goto/newsletter?ref=app"},
    Link{"doOpenProductHunt:", "/goto/producthunt?ref=app"},
    Link{"doOpenAlternativeTo:", "/goto/alternative-to?ref=app"},
    Link{"doOpenTwitter:", "/goto/twitter?ref=app"},
    Link{"doOpenMastodon:", nullptr},
    Link{"doOpenLedgerly:", "/goto/ledgerly?ref=app"},
    Link{"doOpenAppStore:", "/goto/mas?ref=app"},
    Link{"doOpenMacUpdate:", "/goto/macupdate?ref=app"},
};

// The support side's commands, answered once its slots are part of the
// build ("doShowSupportForm(QObject*)").
constexpr std::array kSupportSelectors{"doShowSupportForm:", "doShowSupportFormAfterCrash:", "doOpenLogFile:",
                                       "doError:", "doCrash:"};

// Compares whole selectors, colon included. A new preferences command has to be added here too, or
// validateUserInterfaceItem() enables it even when no preferences window can be made.
bool isPreferencesCommand(std::string_view selector) {
    return selector == "doOpenPreferences:" || selector == "doOpenPreferencesOCR:" ||
           selector == "doOpenPreferencesSqueeze:" || selector == "doOpenPreferencesActions:";
}

}  // namespace

void AppDelegate::registerActions() {
    // Imports, clipboard and scans look for a SmartDocument behind each new untitled document, so
    // the factory is set here, in the first step of both constructors.
    platform::DocumentController::shared()->setDocumentFactory([] { return std::make_unique<SmartDocument>(); });

    addAction("newDocument:", [this](QObject* sender) { newDocument(sender); });
    addAction("openDocument:", [this](QObject* sender) { openDocument(sender); });
    addAction("terminate:", [this](QObject* sender) { terminate(sender); });
    addAction("orderFrontStandardAboutPanel:", [this](QObject* sender) { orderFrontStandardAboutPanel(sender); });
    addAction("doOpenPreferences:", [this](QObject* sender) { doOpenPreferences(sender); });
    addAction("doOpenPreferencesOCR:", [this](QObject* sender) { doOpenPreferencesOCR(sender); });
    addAction("doOpenPreferencesSqueeze:", [this](QObject* sender) { doOpenPreferencesSqueeze(sender); });
    addAction("doOpenPreferencesActions:", [this](QObject* sender) { doOpenPreferencesActions(sender); });
    addAction("checkForUpdates:", [this](QObject*) { checkForUpdates(false); });
    addAction("checkForBetaUpdates:", [this](QObject*) { checkForUpdates(true); });
    for (const Link& link : kLinks) {
        // The lambda keeps its own string, so the view passed to openLink() stays valid for the
        // call.
        const std::string selector = link.selector;
        addAction(selector, [this, selector](QObject*) { openLink(selector); });
    }
    for (const char* selector : kSupportSelectors) {
        std::string name(selector);
        // "doError:" loses its colon and becomes "doError", then "doError(QObject*)", which is the
        // form the meta-object is searched for.
        name.pop_back();
        const QByteArray signature = QMetaObject::normalizedSignature((name + "(QObject*)").c_str());
        // A name without an invokable method gets no action at all. This runs inside the
        // constructor, where metaObject() is still AppDelegate's own, so slots declared in a
        // derived class would not be found.
        if (metaObject()->indexOfMethod(signature.constData()) < 0) continue;
        addAction(selector, [this, name](QObject* sender) {
            // The direct connection runs the slot before the action returns, while the sender
            // still exists.
            QMetaObject::invokeMethod(this, name.c_str(), Qt::DirectConnection, Q_ARG(QObject*, sender));
        });
    }
    addAction("doOpenScanner:", [this](QObject* sender) { doOpenScanner(sender); });
}

void AppDelegate::doOpenScanner(QObject* sender) {
    // One scanner window for the whole run; its scans come back to
    // handleScanData().
    if (!scannerWindowController_) {
        scannerWindowController_ = std::make_unique<zvScannerWindowController>();
        scannerWindowController_->setUp(this);
    }
    scannerWindowController_->showWindow(sender);
}

void AppDelegate::newDocument(QObject*) { platform::DocumentController::shared()->openUntitledDocument(true); }

void AppDelegate::openDocument(QObject*) {
    // Null when no window of the application is active; the dialog then has no parent.
    QWidget* parent = QApplication::activeWindow();
    const QStringList paths = QFileDialog::getOpenFileNames(
        parent, QStringLiteral("Open"), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        QStringLiteral("Documents and images (*.pdf *.png *.jpg *.jpeg *.tif *.tiff *.gif *.bmp *.webp *.heic "
                       "*.html *.htm *.eml *.emlx);;All files (*)"));
    QStringList addresses;
    for (const QString& path : paths) addresses.push_back(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    openURLs(addresses);
}

void AppDelegate::terminate(QObject*) {
    // Each edited document asks first; a Cancel keeps the application running.
    if (platform::DocumentController::shared()->closeAllDocuments()) QCoreApplication::quit();
}

void AppDelegate::orderFrontStandardAboutPanel(QObject*) {
    const platform::BundleInfo& info = platform::mainBundleInfo();
    QMessageBox::about(QApplication::activeWindow(), QStringLiteral("About Vellumo"),
                       QStringLiteral("<b>Vellumo</b><br>Version %1 (%2)")
                           .arg(QString::fromStdString(info.shortVersion), QString::fromStdString(info.build)));
}

void AppDelegate::doOpenPreferences(QObject*) {
    // Once made, the controller is kept, so later commands show the same window again.
    if (!preferencesWindowController_) preferencesWindowController_ = loadWindowController(QString::fromLatin1(kPreferencesIdentifier));
    // Nothing found now: the next command looks again.
    if (preferencesWindowController_) preferencesWindowController_->showWindow(nullptr);
}

void AppDelegate::doOpenPreferencesOCR(QObject*) { openPreferences(kTabIndexOCR); }

void AppDelegate::doOpenPreferencesSqueeze(QObject*) { openPreferences(kTabIndexSqueeze); }

void AppDelegate::doOpenPreferencesActions(QObject*) { openPreferences(kTabIndexActions); }

// The tab controller names its tabs by the properties "tabIndexOCR",
// "tabIndexSqueeze" and "tabIndexActions" and selects by "selectedTabIndex";
// content of another kind keeps whatever tab it shows.
void AppDelegate::openPreferences(const char* tabIndexProperty) {
    // This has to come first, as it makes the controller whose content is asked for below, and the
    // window is shown even if no tab can be selected.
    doOpenPreferences(nullptr);
    if (!preferencesWindowController_) return;
    platform::ViewController* tabs = preferencesWindowController_->contentViewController();
    if (tabs == nullptr) return;
    // The tab's number is read from the property of that name: if "tabIndexSqueeze" holds 1,
    // "selectedTabIndex" is set to 1. An unknown property gives an invalid variant.
    const QVariant index = tabs->property(tabIndexProperty);
    // The target property is looked up beforehand because setProperty() with an undeclared name
    // would quietly add a dynamic property and switch no tab.
    if (!index.isValid() || tabs->metaObject()->indexOfProperty("selectedTabIndex") < 0) return;
    tabs->setProperty("selectedTabIndex", index);
}

void AppDelegate::checkForUpdates(bool beta) {
    // Made by the first update command; none without the product's web host.
    if (Updater* updater = Updater::shared()) updater->check(beta);
}

std::unique_ptr<platform::WindowController> AppDelegate::loadWindowController(const QString& identifier) {
    for (const auto& factory : platform::WindowControllerFactories::shared().factories()) {
        // A factory that does not list the identifier, or has no function to call, is passed over.
        if (!factory.identifiers.contains(identifier) || !factory.make) continue;
        std::unique_ptr<QObject> made = factory.make(identifier);
        // Ownership changes hands only after the cast has succeeded. An object of another class
        // stays with the unique pointer, is deleted at the end of this round, and the next factory
        // is tried.
        if (auto* controller = qobject_cast<platform::WindowController*>(made.get())) {
            made.release();
            return std::unique_ptr<platform::WindowController>(controller);
        }
    }
    return nullptr;
}

const std::vector<std::string>& AppDelegate::linkSelectors() {
    // Built on the first call and kept for the rest of the run, so callers may hold on to the
    // reference.
    static const std::vector<std::string> selectors = [] {
        std::vector<std::string> all;
        for (const Link& link : kLinks) all.emplace_back(link.selector);
        return all;
    }();
    return selectors;
}

std::optional<QUrl> AppDelegate::linkAddress(std::string_view selector) {
    for (const Link& link : kLinks) {
        if (selector != link.selector) continue;
        // A null path marks the row whose address is a complete URL from the build settings
        // instead of a path on the product's host.
        if (link.path == nullptr) {
            const QUrl mastodon(QString::fromUtf8(VELLUMO_MASTODON_URL), QUrl::StrictMode);
            // Only a strictly valid https address with a host passes; a plain http address or a
            // bare path gives no link, and openLink() then does nothing.
            if (mastodon.isValid() && mastodon.scheme() == QLatin1String("https") && !mastodon.host().isEmpty()) {
                return mastodon;
            }
            return std::nullopt;
        }
#ifdef VELLUMO_HAVE_PRODUCT_WEB_HOST
        return platform::ProductWebHost::url(QString::fromLatin1(link.path));
#else
        return std::nullopt;
#endif
    }
    // No row has this selector.
    return std::nullopt;
}

void AppDelegate::openLink(std::string_view selector) {
    // Without the build's web host there is nowhere to go; a failure to open
    // is the desktop's to show.
    if (const std::optional<QUrl> address = linkAddress(selector)) platform::Workspace::open(*address);
}

bool AppDelegate::validateUserInterfaceItem(const platform::UserInterfaceItem& item) {
    if ((item.action == "checkForUpdates:" || item.action == "checkForBetaUpdates:") && item.qaction != nullptr) {
        // Validation also turns the update items visible, whatever state they were in before.
        item.qaction->setVisible(true);
    }
    // Nothing to show until the preferences window is part of the build.
    if (isPreferencesCommand(item.action)) {
        // Enabled when the window already exists or a factory offers it, so asking does not create
        // the window.
        return preferencesWindowController_ != nullptr ||
               platform::WindowControllerFactories::shared().offers(QString::fromLatin1(kPreferencesIdentifier));
    }
    // Commands without a rule of their own are always enabled.
    return true;
}

void AppDelegate::didActivateNotification() {
    // Whatever was clicked, the user wants the application in front.
    platform::Document* document = lastActiveDocument();
    // No document window has had the focus yet, or the last active document is gone. The last
    // entry of the controller's list stands in for it.
    if (document == nullptr) {
        const auto documents = platform::DocumentController::shared()->documents();
        if (!documents.empty()) document = documents.back();
    }
    // With no document, or one without windows, the click has no effect.
    if (document != nullptr && !document->windowControllers().empty()) bringForward(document);
}

#ifdef VELLUMO_HAVE_USER_NOTIFICATIONS
namespace {

// Passes the notification centre's questions on to the delegate, which keeps the centre's types
// out of the AppDelegate header; the header holds the object as a shared pointer to void.
class NotificationAnswers : public platform::UserNotificationCenterDelegate {
public:
    explicit NotificationAnswers(AppDelegate& delegate) : delegate_(delegate) {}
    bool shouldPresentNotification(const platform::UserNotification&) override {
        return delegate_.shouldPresentNotification();
    }
    void didActivateNotification(const platform::UserNotification&, platform::UserNotificationActivation) override {
        delegate_.didActivateNotification();
    }

private:
    // Not owned. The delegate's destructor withdraws and releases this object, so the reference
    // lasts as long as it is needed.
    AppDelegate& delegate_;
};

}  // namespace

void AppDelegate::becomeNotificationDelegate() {
    auto answers = std::make_shared<NotificationAnswers>(*this);
    platform::UserNotificationCenter::defaultUserNotificationCenter().setDelegate(answers.get());
    // The centre was given a raw pointer, so this member is what keeps the object alive. On a
    // second call the centre already points at the new object when the old one is released here.
    notificationAnswers_ = answers;
}

void AppDelegate::resignNotificationDelegate() {
    auto& centre = platform::UserNotificationCenter::defaultUserNotificationCenter();
    // The centre is detached before the object is released, so it is not left with a dangling
    // pointer. A delegate that somebody else has set since stays in place.
    if (notificationAnswers_ && centre.delegate() == notificationAnswers_.get()) centre.setDelegate(nullptr);
    notificationAnswers_.reset();
}
#else
// Empty versions let the launch and the destructor call these without a condition.
void AppDelegate::becomeNotificationDelegate() {}
void AppDelegate::resignNotificationDelegate() {}
#endif

}  // namespace vellumo
