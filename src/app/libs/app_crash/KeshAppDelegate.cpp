/*
 * Ties the application's actions, its support form and its crash-reporting settings together. init
 * makes the object the process-wide delegate and starts KeshManager, whose alert later calls back
 * into the support slots by name. The support entry points converge on showSupportForm, two of
 * them storing a context first; it loads the shared messaging client from that context and the
 * virtual hooks, adds attachments, presents the form and clears the context. While the client
 * sends, it calls back here so the subject can be extended and the confirmation shown.
 */
#include "app/libs/app_crash/KeshAppDelegate.h"

#include <QMenu>
#include <QMessageBox>
#include <QStringList>
#include <QUuid>

#include <filesystem>
#include <optional>
#include <vector>

#include "app/libs/app_crash/CappedFileReader.h"
#include "app/libs/app_crash/KeshManager.h"
#include "kits/keshkit/FileManager.h"
#include "kits/keshkit/KeshLog.h"
#include "kits/keshkit/TextHelpers.h"
#include "platform/core/BundleInfo.h"
#include "platform/core/LocalizedString.h"
#include "platform/core/PropertyList.h"
#include "platform/core/UserDefaults.h"
#include "platform/messaging/MessagingClient.h"
#include "platform/messaging/MessagingMessage.h"
#include "platform/ui/ActionRouter.h"
#include "platform/ui/Workspace.h"

#ifndef VELLUMO_SENTRY_DSN
// The build may supply this and the three settings below; the fallbacks let the file compile
// without them.
#define VELLUMO_SENTRY_DSN ""
#endif
#ifndef VELLUMO_ISSUES_URL
#define VELLUMO_ISSUES_URL ""
#endif
#ifndef VELLUMO_MESSAGING_FORM_ID
#define VELLUMO_MESSAGING_FORM_ID ""
#endif
#ifndef VELLUMO_SUPPORT_HOST
#define VELLUMO_SUPPORT_HOST ""
#endif

namespace vellumo {
namespace {

constexpr const char* kTable = "KeshManager";

// A QPointer turns null when its object is destroyed, so a lookup after the delegate's end yields
// null instead of a dangling pointer.
QPointer<QObject>& delegateSlot() {
    static QPointer<QObject> slot;  // touched on the main thread only
    return slot;
}

keshkit::KeshLog& kesh() { return keshkit::KeshLog::sharedObject(); }

QString managerText(const char* key) {
    return platform::lcd(QString::fromUtf8(key), QString(), QString::fromUtf8(kTable));
}

std::string shortVersion() { return platform::mainBundleInfo().shortVersion; }

// A short version such as "1.4b2" counts as a beta, "1.4.2" does not. The "Beta" default that
// Updater::updaterIsBeta also honours plays no part here.
bool isBetaVersion() { return keshkit::contains(shortVersion(), "b"); }

QString fileName(const std::filesystem::path& path) { return QString::fromStdString(path.filename().string()); }

QUrl fileURL(const std::filesystem::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

}  // namespace

// Registering here is early enough for subclasses: the actions store only slot names and look them
// up when triggered.
KeshAppDelegate::KeshAppDelegate(QObject* parent) : QObject(parent) { registerSupportActions(); }

KeshAppDelegate::~KeshAppDelegate() {
    auto& client = platform::MessagingClient::shared();
    // Another object may have become the client's delegate since; only this object's own
    // registration is withdrawn.
    if (client.delegate() == this) client.setDelegate(nullptr);
}

void KeshAppDelegate::registerSupportActions() {
    // Through the slots, so that a subclass's overrides answer.
    for (const char* name : {"doShowSupportForm", "doShowSupportFormAfterCrash", "attachPreferences",
                             "attachConsoleLog", "doOpenLogFile", "doError", "doCrash"}) {
        const std::string method(name);
        // The slot "doError" becomes the action "doError:". A new command needs both a slot taking
        // a QObject* and an entry in this list.
        addAction(method + ":", [this, method](QObject* sender) {
            QMetaObject::invokeMethod(this, method.c_str(), Qt::DirectConnection, Q_ARG(QObject*, sender));
        });
    }
}

void KeshAppDelegate::init() {
    // Set before reporting starts, because KeshManager's alert asks this delegate which support
    // slots it has.
    setApplicationDelegate(this);
    const std::string url = sentryURL();
    KeshManager::sharedManager().configureWithSentryDSN(sentryDNS(), url.empty() ? std::nullopt : std::optional(url),
                                                        sentryTags());
}

std::string KeshAppDelegate::sentryDNS() const { return VELLUMO_SENTRY_DSN; }

std::string KeshAppDelegate::sentryURL() const { return VELLUMO_ISSUES_URL; }

std::map<std::string, std::string> KeshAppDelegate::sentryTags() const { return {}; }

std::string KeshAppDelegate::supportProductName() const {
    const std::string& name = platform::mainBundleInfo().name;
    return name.empty() ? std::string("Vellumo") : name;
}

std::string KeshAppDelegate::supportFormIdentifier() const { return VELLUMO_MESSAGING_FORM_ID; }

std::optional<std::string> KeshAppDelegate::supportModifySubject(const std::string&) const { return std::nullopt; }

void KeshAppDelegate::supportModifyInfo(std::map<std::string, std::string>&) {}

void KeshAppDelegate::supportModifyMenu(QMenu&) {}

std::optional<QVariantMap> KeshAppDelegate::supportContext() const {
    std::lock_guard lock(contextMutex_);
    return supportContext_;
}

void KeshAppDelegate::setSupportContext(std::optional<QVariantMap> context) {
    std::lock_guard lock(contextMutex_);
    // Replaces the whole context; keys of an earlier one are not merged in.
    supportContext_ = std::move(context);
}

QObject* KeshAppDelegate::applicationDelegate() { return delegateSlot().data(); }

void KeshAppDelegate::setApplicationDelegate(QObject* delegate) { delegateSlot() = delegate; }

// Only a "threadId" item, as in "threadId=42", replaces the context. Without it the form opens
// with whatever context is already set.
void KeshAppDelegate::handleSupportURL(const QUrl& url) {
    if (url.host() != QLatin1String("support")) return;
    // Still percent-encoded, so an escaped "&" inside a value stays distinct from the separator
    // between items.
    const QMap<QString, QString> query = keshkit::parseQuery(url.query(QUrl::FullyEncoded));
    if (query.contains(QStringLiteral("threadId"))) {
        setSupportContext(QVariantMap{
            {QStringLiteral("threadId"), query.value(QStringLiteral("threadId"))},
            {QStringLiteral("body"), managerText("support.feedbackSupportUrl")},
            {QStringLiteral("attachLogs"), true},
            {QStringLiteral("attachPrefs"), true},
        });
    }
    showSupportForm(nullptr);
}

void KeshAppDelegate::doShowSupportForm(QObject* sender) { showSupportForm(sender); }

void KeshAppDelegate::doShowSupportFormAfterCrash(QObject* sender) {
    // The attach keys work by presence alone: showSupportForm never reads their value, so leave a
    // key out to attach nothing for it.
    setSupportContext(QVariantMap{
        {QStringLiteral("body"), managerText("support.feedbackError")},
        {QStringLiteral("subjectTypes"),
         QStringList{QString::fromStdString(platform::MessagingClient::problemSubjectType())}},
        {QStringLiteral("attachLogs"), true},
    });
    showSupportForm(sender);
}

// The client is shared by the whole process and keeps its settings, so every opening sets each of
// them again, including those the context leaves out.
void KeshAppDelegate::showSupportForm(QObject* sender) {
    auto& client = platform::MessagingClient::shared();
    // Works on a copy taken under the lock, so a context set from elsewhere meanwhile cannot mix
    // into this opening.
    const QVariantMap context = supportContext().value_or(QVariantMap());

    client.setProductName(supportProductName());
    client.setFormIdentifier(supportFormIdentifier());
    client.setSupportedLanguages({"en", "de"});
    client.setDelegate(this);
    std::vector<std::string> subjectTypes;
    if (context.contains(QStringLiteral("subjectTypes"))) {
        for (const QString& type : context.value(QStringLiteral("subjectTypes")).toStringList()) {
            subjectTypes.push_back(type.toStdString());
        }
    } else {
        subjectTypes.emplace_back("Support Request");
    }
    client.setSubjectTypes(std::move(subjectTypes));
    if (context.contains(QStringLiteral("threadId"))) {
        client.setThreadId(context.value(QStringLiteral("threadId")).toString().toStdString());
    } else {
        // Clears the thread of an earlier opening; otherwise a new request would join that
        // conversation.
        client.setThreadId(std::nullopt);
    }
    // A context without "body" gives an empty text, which replaces the one from the last opening.
    client.setMessageBody(context.value(QStringLiteral("body")).toString().toStdString());

    // A beta sends its logs and settings with every message.
    if (context.contains(QStringLiteral("attachLogs")) || isBetaVersion()) attachConsoleLog(nullptr);
    if (context.contains(QStringLiteral("attachPrefs")) || isBetaVersion()) attachPreferences(nullptr);

    auto menu = std::make_unique<QMenu>();
    menu->setTitle(QString());
    // Runs before the two standard entries are added, so a subclass's own entries come first in
    // the menu.
    supportModifyMenu(*menu);
    QAction* preferences = menu->addAction(platform::lc(QStringLiteral("Attach Preferences")));
    // The selector must match a name from registerSupportActions, colon included, for the router
    // to find the action.
    platform::ActionRouter::setSelector(preferences, "attachPreferences:");
    QAction* logs = menu->addAction(platform::lc(QStringLiteral("Attach Log Files")));
    platform::ActionRouter::setSelector(logs, "attachConsoleLog:");
    // Ownership of the menu and its actions passes to the client here; the pointers above must not
    // be used to change them later.
    client.setAttachmentMenu(std::move(menu));

    std::map<std::string, std::string> info;
    KeshManager::sharedManager().enrichSupportInfo(info);
    // Comes after KeshManager's entries, so a subclass can replace or remove them as well as add
    // its own.
    supportModifyInfo(info);
    client.setMetadata(std::move(info));
    // The messaging service's API host stands beside the support inbox's.
    client.setApiHost(VELLUMO_SUPPORT_HOST);

    client.present(sender);
    // Cleared once the form has been presented, so that the thread, text and attachments of this
    // request do not reappear in the next one.
    setSupportContext(std::nullopt);
}

// Takes the defaults dictionary as it is, without filtering keys.
void KeshAppDelegate::attachPreferences(QObject*) {
    const QVariantMap values = platform::UserDefaults::standardUserDefaults().dictionaryRepresentation();
    const QByteArray xml = platform::PropertyList::toXml(values);
    // Settings that cannot be written as a property list give no file.
    if (xml.isEmpty()) return;
    platform::MessagingClient::shared().addAttachment(xml, QStringLiteral("Preferences.plist"));
}

void KeshAppDelegate::attachConsoleLog(QObject*) {
    auto& log = kesh();
    const std::optional<std::filesystem::path> current = log.pathOfCurrentLogFile();
    const std::optional<std::filesystem::path> previous = log.pathOfPreviousLogFile();
    const std::vector<std::filesystem::path> extensions = keshkit::KeshLog::getExtensionLogFiles();

    auto& client = platform::MessagingClient::shared();
    // The newest lines matter most: a long log is cut from its start.
    for (const auto& path : {current, previous}) {
        // There may be no current or previous log yet, or its file may be gone; either is skipped
        // and the other still attached.
        if (!path || !keshkit::FileManager::zrIsFile(fileURL(*path))) continue;
        // With the cap of 8 MiB, a log of 20 MiB is read from offset 12 MiB on, so its first
        // attached line may be incomplete.
        if (auto bytes = CappedFileReader::read(*path, CappedFileReader::kDefaultCap,
                                                CappedFileReader::Overflow::keepTail)) {
            client.addAttachment(*bytes, fileName(*path));
        }
    }
    // An extension's log that cannot be read is left out.
    for (const auto& path : extensions) {
        if (auto bytes = CappedFileReader::read(path, CappedFileReader::kDefaultCap,
                                                CappedFileReader::Overflow::keepTail)) {
            client.addAttachment(*bytes, fileName(path));
        }
    }
}

void KeshAppDelegate::doOpenLogFile(QObject*) {
    const std::optional<std::filesystem::path> current = kesh().pathOfCurrentLogFile();
    // Without a current log there is no folder to show, and nothing happens.
    if (!current) return;
    const std::filesystem::path folder = current->parent_path();
    for (const auto& extensionLog : keshkit::KeshLog::getExtensionLogFiles()) {
        // Only the file name is kept, so extension logs with equal names share one target and the
        // first one copied stays.
        const QUrl target = fileURL(folder / extensionLog.filename());
        // Copied once: an older copy stays.
        if (!keshkit::FileManager::zrIsFile(target)) keshkit::FileManager::zrForceCopy(fileURL(extensionLog), target);
    }
    platform::Workspace::revealInFileManager({QString::fromStdString(current->string())});
}

void KeshAppDelegate::doError(QObject*) {
    // The fresh UUID makes each test text unique; KeshManager::beforeSend drops a text it has
    // already seen.
    kesh().error("This is a test error: " + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString());
}

// Writes three log lines and returns. Their texts are fixed, unlike that of doError, so a repeat
// counts as already seen in beforeSend.
void KeshAppDelegate::doCrash(QObject*) {
    kesh().info("Breadcrumb? Hope so!");
    kesh().warning("Warning...");
    kesh().error("ERROR MESSAGE");
}

void KeshAppDelegate::supportClientWillSendMessage(platform::MessagingClient&, platform::MessagingMessage& message) {
    if (const std::optional<std::string> text = supportModifySubject(message.subject)) {
        // With the subject "Support Request", the text "Sync" and version 1.4 this gives "Support
        // Request — Sync Version 1.4". Without a text from the hook the subject stays as it was.
        message.subject = message.subject + " \u2014 " + *text + " Version " + shortVersion();
    }
}

void KeshAppDelegate::supportClientDidSendMessage(platform::MessagingClient& client,
                                                  const platform::MessagingMessage& message) {
    // The alert is owned here and must live until runModal returns.
    std::unique_ptr<QMessageBox> alert = client.confirmationAlert(message);
    alert->setInformativeText(managerText("support.feedback"));
    platform::MessagingClient::runModal(*alert);
}

}  // namespace vellumo
