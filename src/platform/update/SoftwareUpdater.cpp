/*
 * Runs update checks as a loop from the main thread to a pool thread and back. The timer or a
 * caller leads to startCheck(), which builds the request; the pool thread performs it and
 * evaluate() turns the reply into a result; finishCheck() then picks the dialog or the
 * notification and emits the signal. The two flags checkInProgress_ and answerInteractively_
 * belong to the main thread and tie a running check to later requests. Each page from the feed
 * passes isAllowedPage() before it is offered and again before it is opened.
 */
#include "platform/update/SoftwareUpdater.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <mutex>

#include "platform/core/GlobalQueue.h"
#include "platform/core/HttpClient.h"
#include "platform/core/LocalizedString.h"
#include "platform/core/MainQueue.h"
#include "platform/core/PlatformLog.h"
#include "platform/core/ProductWebHost.h"
#include "platform/ui/UserNotificationCenter.h"
#include "platform/update/SoftwareUpdaterDelegate.h"

namespace platform {
namespace {

// Guards the responder slot, which is shared by all updaters.
std::mutex responderMutex;
SoftwareUpdater::AlertResponder& responder() {
    static SoftwareUpdater::AlertResponder instance;
    return instance;
}

QString text(const std::string& value) { return QString::fromStdString(value); }

// The reply as a check result; runs on the pool thread.
UpdateCheckResult evaluate(const HttpResult& reply, const std::string& currentBuild) {
    // Starts out as failed, so each early return below only has to give a reason.
    UpdateCheckResult result;
    if (!reply.ok()) {
        result.reason = reply.cancelled ? "the check was cancelled" : reply.error;
        return result;
    }
    const long status = reply.response->status;
    if (status >= 300 && status < 400) {
        // Redirects are not followed: the feed lives at its one address.
        result.reason = "the feed server answered with a redirect (HTTP " + std::to_string(status) + ")";
        return result;
    }
    if (status != 200) {
        result.reason = "the feed server answered HTTP " + std::to_string(status);
        return result;
    }
    std::string error;
    const auto items = UpdateFeed::parse(reply.response->body, &error);
    if (!items) {
        result.reason = error;
        return result;
    }
    // An empty feed, or one with nothing above our build, leaves no item and counts as up to date,
    // not as a failure.
    result.item = UpdateFeed::newestAbove(*items, currentBuild);
    result.outcome = result.item ? UpdateCheckResult::Outcome::updateFound : UpdateCheckResult::Outcome::upToDate;
    return result;
}

}  // namespace

bool SoftwareUpdater::canUpdate(const BundleInfo& bundle) {
    return !bundle.identifier.empty() && !bundle.name.empty();
}

SoftwareUpdater::SoftwareUpdater(BundleInfo bundle, QObject* parent)
    : QObject(parent), bundle_(std::move(bundle)), userAgent_(HttpClient::defaultUserAgent()) {
    timer_.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(interval_));
    connect(&timer_, &QTimer::timeout, this, [this] { timerFired(); });
}

// Asks a running request to stop but does not wait for it. The pool task holds its own copies and
// a QPointer, so it may finish after the updater is gone.
SoftwareUpdater::~SoftwareUpdater() { stop_.request_stop(); }

std::optional<QUrl> SoftwareUpdater::feedURL() { return feedURL_; }

void SoftwareUpdater::setFeedURL(std::optional<QUrl> url) { feedURL_ = std::move(url); }

void SoftwareUpdater::setAutomaticallyChecksForUpdates(bool checks) {
    automaticallyChecks_ = checks;
    if (checks) {
        // The first check comes one full interval from now, not at once. Switching on again while
        // the timer runs restarts the wait.
        timer_.start();
    } else {
        timer_.stop();
    }
}

void SoftwareUpdater::setUpdateCheckInterval(std::chrono::seconds interval) {
    // Zero and negative intervals become one second; a QTimer at 0 would fire on every pass of the
    // event loop.
    interval_ = interval < std::chrono::seconds(1) ? std::chrono::seconds(1) : interval;
    timer_.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(interval_));
}

void SoftwareUpdater::setAlertResponder(AlertResponder newResponder) {
    std::lock_guard lock(responderMutex);
    responder() = std::move(newResponder);
}

void SoftwareUpdater::timerFired() {
    // The owner may still want to ask the user first; until it stops asking,
    // only the user's own checks run.
    if (delegate_ != nullptr && delegate_->updaterShouldPromptForPermissionToCheckForUpdates(*this)) return;
    checkForUpdatesInBackground();
}

void SoftwareUpdater::checkForUpdatesInBackground() {
    if (checkInProgress_) return;
    startCheck(false);
}

void SoftwareUpdater::checkForUpdates() {
    if (checkInProgress_) {
        // No second request is sent: finishCheck() reads this flag when the running check ends and
        // shows the dialog even if the timer started it.
        answerInteractively_ = true;
        return;
    }
    startCheck(true);
}

QUrl SoftwareUpdater::requestURL(const QUrl& feed, const FeedParameters& parameters) {
    // Each key and value fully percent-encoded, so no value can add or
    // change a parameter ("&", "=", "#" and "+" arrive as themselves).
    QByteArray query = feed.query(QUrl::FullyEncoded).toLatin1();
    // A feed query "a=1" with the parameter k = "x&y" becomes "a=1&k=x%26y". The separator is left
    // out when the query is still empty.
    for (const FeedParameter& parameter : parameters) {
        if (!query.isEmpty()) query += '&';
        query += QUrl::toPercentEncoding(text(parameter.key));
        query += '=';
        query += QUrl::toPercentEncoding(text(parameter.value));
    }
    QUrl url = feed;
    // The text is already percent-encoded, so it is parsed strictly and not repaired.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

bool SoftwareUpdater::isAllowedPage(const std::string& page) {
    const QString host = ProductWebHost::host();
    // Without a product host no page is allowed; an empty host must not match a URL that has none.
    if (host.isEmpty()) return false;
    const QUrl url(text(page), QUrl::StrictMode);
    // User info is refused even in front of the right host. QUrl lowercases the scheme, so "HTTPS"
    // passes too.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty()) return false;
    QString authority = url.host(QUrl::FullyEncoded);
    if (url.port() != -1) authority += QLatin1Char(':') + QString::number(url.port());
    return authority.compare(host, Qt::CaseInsensitive) == 0;
}

void SoftwareUpdater::startCheck(bool interactive) {
    const std::optional<QUrl> feed = feedURL();
    if (!feed || !feed->isValid() ||
        (feed->scheme() != QLatin1String("https") && feed->scheme() != QLatin1String("http"))) {
        UpdateCheckResult result;
        result.interactive = interactive;
        result.reason = "there is no feed address";
        // This path ends synchronously: the dialog or log entry and checkFinished all come before
        // the caller gets control back. The flag is set so that finishCheck() starts from the same
        // state as after a real request.
        checkInProgress_ = true;
        finishCheck(std::move(result));
        return;
    }
    // The delegate is asked here, on the main thread, because the pool task must not touch it or
    // the updater's fields.
    const FeedParameters parameters =
        delegate_ != nullptr ? delegate_->feedParametersForUpdater(*this, sendsSystemProfile_) : FeedParameters{};
    HttpRequest request;
    request.url = requestURL(*feed, parameters).toString(QUrl::FullyEncoded).toStdString();
    request.headers = {{"Accept", "application/json"}};
    request.timeout = requestTimeout_;
    request.followRedirects = false;
    request.maxResponseBytes = kMaxFeedBytes;

    checkInProgress_ = true;
    // Only the starting value; checkForUpdates() may still raise it to true while the request
    // runs.
    answerInteractively_ = interactive;
    QPointer<SoftwareUpdater> self(this);
    // The task takes copies of everything it needs, so a later change of the user agent affects
    // the next check only. The QPointer is merely carried through the pool thread and is tested on
    // the main queue, where the updater lives.
    GlobalQueue::global().async([self, request = std::move(request), agent = userAgent_, build = bundle_.build,
                                 stop = stop_.get_token()] {
        UpdateCheckResult result = evaluate(HttpClient(agent).perform(request, stop), build);
        MainQueue::async([self, result = std::move(result)]() mutable {
            if (self) self->finishCheck(std::move(result));
        });
    });
}

void SoftwareUpdater::finishCheck(UpdateCheckResult result) {
    // The result carries the flag itself when there was no feed address; after a request,
    // evaluate() leaves it false and the member decides.
    result.interactive = result.interactive || answerInteractively_;
    // Both flags are reset before anything is shown. The dialog runs a nested event loop, and a
    // check asked for there, or in a slot of checkFinished, starts anew instead of being folded
    // into this finished one.
    checkInProgress_ = false;
    answerInteractively_ = false;
    if (result.interactive) {
        presentInteractively(result);
    } else {
        notifyInBackground(result);
    }
    emit checkFinished(result);
}

void SoftwareUpdater::openPage(const std::string& page) {
    if (!isAllowedPage(page)) {
        platformLog(kPlatformLogWarning, "update page not opened, it is no https page on the product's web host: " +
                                             HttpClient::redactedURL(page));
        return;
    }
    // Goes straight to QDesktopServices, so an opener set through Workspace does not see this
    // page.
    QDesktopServices::openUrl(QUrl(text(page), QUrl::StrictMode));
}

void SoftwareUpdater::presentInteractively(const UpdateCheckResult& result) {
    const QString name = text(bundle_.name);
    QMessageBox box;
    box.setWindowTitle(lc(QStringLiteral("Software Update")));
    // Everything from the feed is shown as plain text.
    box.setTextFormat(Qt::PlainText);
    // Stays null unless the page may be opened; the test of the clicked button at the end depends
    // on that.
    QPushButton* open = nullptr;
    QPushButton* later = nullptr;
    switch (result.outcome) {
        case UpdateCheckResult::Outcome::updateFound: {
            // The item is present with this outcome only, because evaluate() sets the two
            // together.
            const UpdateFeedItem& item = *result.item;
            box.setIcon(QMessageBox::Information);
            QString body = lcc(QStringLiteral("Vellumo %1 is available"), item.version) + QStringLiteral("\n\n") +
                           lcc(QStringLiteral("You have version %1."), bundle_.shortVersion);
            if (!item.title.empty()) body += QStringLiteral("\n\n") + text(item.title);
            if (!item.notes.empty()) body += QStringLiteral("\n\n") + text(item.notes);
            box.setText(body);
            if (isAllowedPage(item.page)) {
                open = box.addButton(lc(QStringLiteral("Open Download Page")), QMessageBox::AcceptRole);
            } else {
                platformLog(kPlatformLogWarning, "the update's page is no https page on the product's web host: " +
                                                     HttpClient::redactedURL(item.page));
            }
            later = box.addButton(lc(QStringLiteral("Later")), QMessageBox::RejectRole);
            box.setDefaultButton(open != nullptr ? open : later);
            break;
        }
        case UpdateCheckResult::Outcome::upToDate:
            box.setIcon(QMessageBox::Information);
            box.setText(lc(QStringLiteral("You’re up to date!")) + QStringLiteral("\n\n") +
                        lcc(QStringLiteral("%1 %2 is the newest version available."), name, bundle_.shortVersion));
            later = box.addButton(lc(QStringLiteral("OK")), QMessageBox::AcceptRole);
            break;
        case UpdateCheckResult::Outcome::failed:
            box.setIcon(QMessageBox::Warning);
            box.setText(lc(QStringLiteral("Update Error!")) + QStringLiteral("\n\n") +
                        lcc(QStringLiteral("The update check failed: %1"), result.reason));
            later = box.addButton(lc(QStringLiteral("OK")), QMessageBox::AcceptRole);
            break;
    }
    if (result.outcome == UpdateCheckResult::Outcome::failed) {
        platformLog(kPlatformLogWarning, "update check failed: " + result.reason);
    }
    // Copied under the lock and called outside it, so a responder may call setAlertResponder()
    // without deadlocking.
    AlertResponder answer;
    {
        std::lock_guard lock(responderMutex);
        answer = responder();
    }
    QAbstractButton* clicked = nullptr;
    if (answer) {
        clicked = answer(box);
    } else {
        box.exec();
        clicked = box.clickedButton();
    }
    // The null test matters: with no button clicked and no download button both pointers are null,
    // and comparing them alone would read an item that may not exist.
    if (clicked != nullptr && clicked == open) openPage(result.item->page);
}

void SoftwareUpdater::notifyInBackground(const UpdateCheckResult& result) {
    switch (result.outcome) {
        case UpdateCheckResult::Outcome::upToDate:
            platformLog(kPlatformLogInfo, "update check: up to date");
            return;
        case UpdateCheckResult::Outcome::failed:
            platformLog(kPlatformLogWarning, "update check failed: " + result.reason);
            return;
        case UpdateCheckResult::Outcome::updateFound:
            break;
    }
    const UpdateFeedItem& item = *result.item;
    platformLog(kPlatformLogInfo, "update check: " + item.version + " (" + item.build + ") is available");
    // Keyed by the shown version, not the build, so two builds that both call themselves "1.2"
    // notify once. The log entry above is written each time, and versions shown in a dialog are
    // not recorded here.
    if (!notifiedVersions_.insert(item.version).second) return;
    UserNotification notification;
    notification.title = lcc(QStringLiteral("Vellumo %1 is available"), item.version);
    notification.informativeText = text(item.title);
    const bool allowed = isAllowedPage(item.page);
    notification.hasActionButton = allowed;
    if (allowed) {
        notification.actionButtonTitle = lc(QStringLiteral("Open"));
        // The notification may be clicked long after this result, or even the updater, is gone;
        // hence the QPointer and the copy of the page.
        QPointer<SoftwareUpdater> self(this);
        notification.handler = [self, page = item.page](const UserNotification&, UserNotificationActivation) {
            if (self) self->openPage(page);
        };
    } else {
        platformLog(kPlatformLogWarning, "the update's page is no https page on the product's web host: " +
                                             HttpClient::redactedURL(item.page));
        // Answered here, so the application's delegate does not take it for one of its own.
        notification.handler = [](const UserNotification&, UserNotificationActivation) {};
    }
    UserNotificationCenter::defaultUserNotificationCenter().deliverNotification(std::move(notification));
}

}  // namespace platform
