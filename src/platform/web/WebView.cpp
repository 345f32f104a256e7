/*
 * Drives one off-screen QtWebEngine page and turns its signals into delegate calls. The
 * constructor picks the profile by source, then ties navigation rules, request filter and settings
 * to the page. HTML goes through the scheme handler's registry and is loaded back by address,
 * while other addresses load directly; either way loadingChanged sorts the end of the load into
 * finished, failed or refused. Callbacks check a shared flag first, because the Qt objects are
 * deleted later than the view itself.
 */
#include "platform/web/WebView.h"

#include <QMarginsF>
#include <QPageSize>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "platform/core/HttpClient.h"
#include "platform/web/WebEngine.h"
#include "platform/web/WebFrameLoadDelegate.h"
#include "platform/web/WebPage.h"
#include "platform/web/WebRequestInterceptor.h"
#include "platform/web/WebSchemeHandler.h"

namespace platform {
namespace {

// Chromium's net errors that need their own handling.
constexpr int kErrorAborted = -3;          // a load stopped or replaced by another
constexpr int kErrorUnsafeRedirect = -311;  // a redirect to a scheme the web may not reach

bool isHttp(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString redacted(const QUrl& url) {
    return QString::fromStdString(HttpClient::redactedURL(url.toString(QUrl::FullyEncoded).toStdString()));
}

}  // namespace

// Without a profile page_ stays null: isValid() is then false, and the methods that need a page
// return without doing anything. The identity is lowered because it serves as a URL host, which
// QUrl keeps in lower case.
WebView::WebView(Source source, QString identity) : source_(source), identity_(std::move(identity).toLower()) {
    QWebEngineProfile* profile = source == Source::web ? WebEngine::webProfile() : WebEngine::contentProfile();
    if (profile == nullptr) return;
    view_ = new QWebEngineView();
    view_->setAttribute(Qt::WA_DontShowOnScreen);
    // 800 × 1.41421 is 1131.37, rounded down.
    view_->resize(800, 1131);  // 800 × √2, whole pixels

    // The callbacks hold this as a raw pointer. alive_ is the flag's only owner, so resetting it
    // in the destructor expires the weak copies at once, although view_ and page_ live on until
    // the deferred deletion.
    std::weak_ptr<bool> alive = alive_;
    auto accepts = [this, alive](const QUrl& url) {
        if (alive.expired()) return false;
        switch (source_) {
        case Source::web: return isHttp(url);
        // An exact match: the main frame may not move even to a part of the same content, which is
        // there for the page's own subresources.
        case Source::content: return url == contentURL();
        case Source::localFile: return url.isLocalFile();
        }
        return false;
    };
    // Reported later, since the delegate may end this view, and the page is
    // in the middle of a navigation now.
    auto refused = [this, alive](const QUrl& url) {
        // Content and local pages stay where they are, and the delegate hears nothing of it.
        if (source_ != Source::web) return;
        // With view_ as context the timer dies with it; the flag covers the time between our
        // destructor and that deletion.
        QTimer::singleShot(0, view_, [this, alive, url] {
            if (!alive.expired()) navigationRefused(url);
        });
    };
    page_ = new WebPage(profile, accepts, refused, view_);
    view_->setPage(page_);
    if (source != Source::web) {
        // Web pages get no filter, since they need remote resources. The page is the filter's
        // parent, so both go together.
        page_->setUrlRequestInterceptor(new WebRequestInterceptor(identity_, source == Source::localFile, page_));
    }
    QWebEngineSettings* settings = page_->settings();
    // Otherwise Chromium would show its own error page after a failed load, and that could be
    // printed in place of the document.
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    // Goes with the interceptor's allowsFiles: a local page needs both to load its neighbouring
    // files.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, source == Source::localFile);
    setPreferences(preferences_);

    QObject::connect(page_, &QWebEnginePage::loadingChanged, view_,
                     [this, alive](const QWebEngineLoadingInfo& info) {
                         if (!alive.expired()) loadingChanged(info);
                     });
    QObject::connect(page_, &QWebEnginePage::renderProcessTerminated, view_,
                     [this, alive](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                         if (!alive.expired()) renderProcessEnded(static_cast<int>(status), exitCode);
                     });
    // Rejected for every source; a main-frame load then fails in the certificate domain, which
    // loadingChanged reports as a provisional failure.
    QObject::connect(page_, &QWebEnginePage::certificateError, view_, [](const QWebEngineCertificateError& error) {
        QWebEngineCertificateError refused = error;  // a handle on the same request
        refused.rejectCertificate();
    });
    // Nobody sees this page to answer a prompt, so each request is denied at once.
    QObject::connect(page_, &QWebEnginePage::featurePermissionRequested, view_,
                     [page = page_](const QUrl& origin, QWebEnginePage::Feature feature) {
                         if (page) page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                     });
}

WebView::~WebView() {
    // The order matters: the flag expires and the signals are cut before the stop, so that the
    // abort it causes cannot reach a delegate through a half-destroyed view.
    alive_.reset();
    if (page_) {
        QObject::disconnect(page_, nullptr, view_, nullptr);
        page_->triggerAction(QWebEnginePage::Stop);
    }
    // Only a view that registered content removes it; erasing goes by identity alone.
    if (contentRegistered_) WebSchemeHandler::unregisterContent(identity_);
    // Later: this may run inside one of the page's own signals.
    if (view_ != nullptr) view_->deleteLater();
}

bool WebView::isValid() const { return !page_.isNull(); }

void WebView::setPreferences(const WebPreferences& preferences) {
    // Kept even without a page, so preferences() returns what was set.
    preferences_ = preferences;
    if (!page_) return;
    QWebEngineSettings* settings = page_->settings();
    settings->setFontSize(QWebEngineSettings::DefaultFontSize, preferences.defaultFontSize);
    settings->setFontSize(QWebEngineSettings::DefaultFixedFontSize, preferences.defaultFixedFontSize);
    settings->setDefaultTextEncoding(preferences.defaultTextEncodingName);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, preferences.plugInsEnabled);
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, preferences.javaScriptEnabled);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows,
                           preferences.javaScriptCanOpenWindowsAutomatically);
    settings->setAttribute(QWebEngineSettings::PrintElementBackgrounds, preferences.shouldPrintBackgrounds);
}

QUrl WebView::contentURL() const { return QUrl(QString::fromLatin1(WebEngine::kScheme) + "://" + identity_ + "/"); }

QString WebView::partsAddress() const { return contentURL().toString() + QStringLiteral("part/"); }

void WebView::loadURL(const QUrl& url) {
    if (page_) page_->load(url);
}

void WebView::loadHTML(const QByteArray& html, std::vector<WebContentPart> parts) {
    if (!page_) return;
    // Registered before the load, because the handler looks the identity up when the request
    // arrives. Loading again replaces the earlier HTML and parts.
    WebSchemeHandler::registerContent(identity_, html, std::move(parts));
    contentRegistered_ = true;
    page_->load(contentURL());
}

// loadingChanged drops both the stopped status and the aborted error, so a caller must not wait
// for the delegate after this.
void WebView::stopLoading() {
    if (page_) page_->triggerAction(QWebEnginePage::Stop);
}

QUrl WebView::mainFrameURL() const { return page_ ? page_->url() : QUrl(); }

// The answer is not called when there is no page or the view ends first, so a caller cannot count
// on it to release anything.
void WebView::evaluateScript(const QString& script, std::function<void(const QVariant&)> answer) {
    if (!page_) return;
    std::weak_ptr<bool> alive = alive_;
    page_->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                         [alive, answer = std::move(answer)](const QVariant& value) {
                             if (!alive.expired()) answer(value);
                         });
}

void WebView::printToPDF(const QPageLayout& layout, std::function<void(const QByteArray&)> done) {
    if (!page_) return;
    std::weak_ptr<bool> alive = alive_;
    page_->printToPdf(
        [alive, done = std::move(done)](const QByteArray& bytes) {
            if (!alive.expired()) done(bytes);
        },
        layout);
}

QPageLayout WebView::a4Layout() {
    // Leaves 595 − 56.7 − 28.35 = 509.95 pt of width and 842 − 2 × 28.35 = 785.3 pt of height for
    // the content.
    return QPageLayout(QPageSize(QSizeF(595, 842), QPageSize::Point), QPageLayout::Portrait,
                       QMarginsF(56.7, 28.35, 28.35, 28.35), QPageLayout::Point);
}

// Makes at most one delegate call and touches no member after it, because the delegate may destroy
// this view inside the call. Keep that when adding a case.
void WebView::loadingChanged(const QWebEngineLoadingInfo& info) {
    if (delegate_ == nullptr) return;
    const QString where = QStringLiteral(" (") + redacted(info.url()) + QStringLiteral(")");
    const bool httpStatus = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        // A server's error page loads successfully for Chromium. A 404 therefore leaves the switch
        // here and ends as webViewDidFailLoad with code 404, while a 200 finishes.
        if (httpStatus && info.errorCode() >= 400) break;
        delegate_->webViewDidFinishLoad(*this);
        return;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        break;
    }
    if (info.errorCode() == kErrorAborted) return;  // ours, or a load replaced by the next
    // A server redirect to a forbidden scheme arrives as this error; it is reported like a
    // navigation that the page's predicate refused.
    if (info.errorCode() == kErrorUnsafeRedirect) {
        delegate_->webViewDidRefuseAddress(*this, info.url());
        return;
    }
    WebError error;
    error.code = info.errorCode();
    // Chromium's texts for HTTP statuses are templates of its error page.
    error.description = (httpStatus ? QStringLiteral("HTTP status ") + QString::number(info.errorCode())
                                    : info.errorString()) +
                        where;
    // These three domains mean that no document arrived; the others, HTTP statuses among them,
    // count as failures after the commit.
    switch (info.errorDomain()) {
    case QWebEngineLoadingInfo::ConnectionErrorDomain:
    case QWebEngineLoadingInfo::DnsErrorDomain:
    case QWebEngineLoadingInfo::CertificateErrorDomain:
        delegate_->webViewDidFailProvisionalLoad(*this, error);
        return;
    default:
        delegate_->webViewDidFailLoad(*this, error);
        return;
    }
}

void WebView::renderProcessEnded(int status, int exitCode) {
    if (delegate_ == nullptr) return;
    WebError error;
    error.code = -1;
    error.description = QStringLiteral("the renderer ended (status %1, exit code %2)").arg(status).arg(exitCode);
    delegate_->webViewDidFailLoad(*this, error);
}

// Runs from the event loop, so it uses the delegate set by then, which may be none.
void WebView::navigationRefused(const QUrl& url) {
    if (delegate_ != nullptr) delegate_->webViewDidRefuseAddress(*this, url);
}

}  // namespace platform
