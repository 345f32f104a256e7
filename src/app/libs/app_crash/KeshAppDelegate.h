#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/messaging/MessagingClientDelegate.h"
#include "platform/ui/Responder.h"

class QMenu;

namespace vellumo {

// The base of the application delegate: it supplies the crash service's
// settings (from the build unless a subclass knows better) and starts crash
// reporting; it opens the messaging client's support form with a context,
// logs and settings, handles the support URLs of the application's scheme,
// and offers the diagnostic commands. The commands are slots taking the
// sender (KeshManager's alert finds "doShowSupportFormAfterCrash(QObject*)"
// by name) and responder actions ("doShowSupportForm:"), so the action
// router reaches them. Main thread only.
class KeshAppDelegate : public QObject, public platform::Responder, public platform::MessagingClientDelegate {
    Q_OBJECT
public:
    explicit KeshAppDelegate(QObject* parent = nullptr);
    ~KeshAppDelegate() override;

    // The work of the initialiser: becomes the application delegate and
    // configures KeshManager with the settings below. C++ calls no override
    // from a base constructor, so whoever creates the delegate calls this once
    // right after constructing it.
    void init();

    virtual std::string sentryDNS() const;  // empty: crash reports are off
    virtual std::string sentryURL() const;  // the issues page of the project, or empty
    virtual std::map<std::string, std::string> sentryTags() const;
    // The messaging form's settings; these answer too (never raise): the
    // bundle's name and the build's form identifier (a secret: never logged).
    virtual std::string supportProductName() const;
    virtual std::string supportFormIdentifier() const;
    // Hooks of the messaging form: a text that joins the subject, the
    // metadata and the attachment menu before they are handed over.
    virtual std::optional<std::string> supportModifySubject(const std::string& subject) const;
    virtual void supportModifyInfo(std::map<std::string, std::string>& info);
    virtual void supportModifyMenu(QMenu& menu);

    // What the next opening of the messaging form carries ("threadId",
    // "body", "subjectTypes", "attachLogs", "attachPrefs"); one opening
    // reads and clears it.
    std::optional<QVariantMap> supportContext() const;
    void setSupportContext(std::optional<QVariantMap> context);

    void supportClientWillSendMessage(platform::MessagingClient& client, platform::MessagingMessage& message) override;
    void supportClientDidSendMessage(platform::MessagingClient& client,
                                     const platform::MessagingMessage& message) override;

    // The object that answers the application's actions.
    static QObject* applicationDelegate();
    static void setApplicationDelegate(QObject* delegate);

public slots:
    // An address of the application's own scheme; only the host "support"
    // counts (Qt lowers hosts), with an optional query item "threadId".
    virtual void handleSupportURL(const QUrl& url);
    virtual void doShowSupportForm(QObject* sender);
    virtual void doShowSupportFormAfterCrash(QObject* sender);
    // Configures the messaging client from the context and presents its form.
    virtual void showSupportForm(QObject* sender);
    // Hand the settings and the log files to the messaging client.
    virtual void attachPreferences(QObject* sender);
    virtual void attachConsoleLog(QObject* sender);
    // Shows the current log file in the file manager, the extensions' logs
    // copied beside it.
    virtual void doOpenLogFile(QObject* sender);
    // Test lines for the crash reporting: an error, and a breadcrumb, a
    // warning and an error.
    virtual void doError(QObject* sender);
    virtual void doCrash(QObject* sender);

private:
    void registerSupportActions();

    mutable std::mutex contextMutex_;  // guards supportContext_
    std::optional<QVariantMap> supportContext_;
};

}  // namespace vellumo
