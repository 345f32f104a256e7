#pragma once

#include <QObject>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

#include "platform/core/BundleInfo.h"
#include "platform/update/FeedParameter.h"
#include "platform/update/UpdateCheckResult.h"

class QAbstractButton;
class QMessageBox;

namespace platform {

class SoftwareUpdaterDelegate;

// Checks a feed for a newer build of a bundle and tells the user: an
// interactive check shows a dialog (the new version with its notes, up to
// date, or why the check failed), a background check shows one desktop
// notification per new version and run and only logs the rest. Nothing is
// downloaded or run, ever; the release's page opens in the browser, and only
// when it is https on the product's web host.
//
// A check builds its request on the main thread (the feed URL read through
// feedURL(), then the delegate's parameters in their order, each key and
// value percent-encoded), fetches it on a pool thread and answers on the main
// queue. One check runs at a time: a timer tick during a check is skipped.
class SoftwareUpdater : public QObject {
    Q_OBJECT
public:
    // Whether an updater can be made for the bundle: it needs an identifier
    // and a name.
    static bool canUpdate(const BundleInfo& bundle);

    explicit SoftwareUpdater(BundleInfo bundle, QObject* parent = nullptr);
    ~SoftwareUpdater() override;

    const BundleInfo& bundle() const { return bundle_; }

    // Not owned.
    void setDelegate(SoftwareUpdaterDelegate* delegate) { delegate_ = delegate; }
    SoftwareUpdaterDelegate* delegate() const { return delegate_; }

    // The stored feed; checks fetch the value the getter gives.
    virtual std::optional<QUrl> feedURL();
    virtual void setFeedURL(std::optional<QUrl> url);

    void setUserAgentString(std::string agent) { userAgent_ = std::move(agent); }
    const std::string& userAgentString() const { return userAgent_; }

    // Kept for the delegate's question; no profile of the system is
    // gathered or sent by the updater itself.
    void setSendsSystemProfile(bool sends) { sendsSystemProfile_ = sends; }
    bool sendsSystemProfile() const { return sendsSystemProfile_; }
    // Kept as a setting; nothing is ever downloaded.
    void setAutomaticallyDownloadsUpdates(bool downloads) { automaticallyDownloads_ = downloads; }
    bool automaticallyDownloadsUpdates() const { return automaticallyDownloads_; }

    // Background checks at the interval while on.
    void setAutomaticallyChecksForUpdates(bool checks);
    bool automaticallyChecksForUpdates() const { return automaticallyChecks_; }
    void setUpdateCheckInterval(std::chrono::seconds interval);
    std::chrono::seconds updateCheckInterval() const { return interval_; }

    // Limits of a feed request.
    void setRequestTimeout(std::chrono::milliseconds timeout) { requestTimeout_ = timeout; }
    static constexpr std::size_t kMaxFeedBytes = 1024 * 1024;

    // Main thread. A background check while another check runs is skipped;
    // an interactive one makes the running check answer interactively.
    void checkForUpdatesInBackground();
    void checkForUpdates();
    bool isCheckInProgress() const { return checkInProgress_; }

    // The query a check sends: the feed's own query, then each parameter as
    // percent-encoded key=value, joined by "&".
    static QUrl requestURL(const QUrl& feed, const FeedParameters& parameters);
    // An https address on the product's web host.
    static bool isAllowedPage(const std::string& page);

    // For tests: answers the dialogs instead of a user (the button to click,
    // or none to close it).
    using AlertResponder = std::function<QAbstractButton*(QMessageBox&)>;
    static void setAlertResponder(AlertResponder responder);

signals:
    // After every check, on the main thread, once the user has seen what
    // there is to see.
    void checkFinished(const platform::UpdateCheckResult& result);

private:
    void startCheck(bool interactive);
    void finishCheck(UpdateCheckResult result);
    void presentInteractively(const UpdateCheckResult& result);
    void notifyInBackground(const UpdateCheckResult& result);
    void openPage(const std::string& page);
    void timerFired();

    const BundleInfo bundle_;
    SoftwareUpdaterDelegate* delegate_ = nullptr;
    std::optional<QUrl> feedURL_;
    std::string userAgent_;
    bool sendsSystemProfile_ = false;
    bool automaticallyDownloads_ = false;
    bool automaticallyChecks_ = false;
    std::chrono::seconds interval_{3600};
    std::chrono::milliseconds requestTimeout_{30000};
    QTimer timer_;
    bool checkInProgress_ = false;
    bool answerInteractively_ = false;
    std::set<std::string> notifiedVersions_;  // this run's background notifications
    std::stop_source stop_;
};

}  // namespace platform
