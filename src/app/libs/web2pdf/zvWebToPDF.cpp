/*
 * Converts a web address, a local file or HTML into PDF bytes, blocking the calling worker while
 * the main thread does the work. performSync queues startLoading and waits on a semaphore; the
 * main thread loads the page, polls its images, prints it and releases the semaphore. Two limits
 * apply: the inner timeout prints the page as it stands, the outer one ends the wait. cleanUp
 * raises conversion_, and callbacks that captured an older number do nothing. Queued blocks reach
 * the converter through a shared guard, so they may outlive it.
 */
#include "app/libs/web2pdf/zvWebToPDF.h"

#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <chrono>
#include <mutex>

#include "app/libs/logging_common/Log.h"
#include "kits/keshkit/TextHelpers.h"
#include "platform/core/HttpClient.h"
#include "platform/core/MainQueue.h"
#include "platform/core/UserDefaults.h"
#include "platform/web/WebEngine.h"

namespace vellumo {

// Shared by the converter and its queued blocks: a block that runs after the destructor finds a
// null owner instead of a dangling pointer. The mutex is recursive, so the thread already holding
// it may lock it again.
struct zvWebToPDF::Guard {
    std::recursive_mutex mutex;
    zvWebToPDF* owner = nullptr;
};

namespace {

std::string redacted(const QUrl& url) {
    return platform::HttpClient::redactedURL(url.toString(QUrl::FullyEncoded).toStdString());
}

std::chrono::milliseconds milliseconds(double seconds) {
    // Fractions of a millisecond are cut off; 0.25 seconds gives 250.
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
}

platform::WebView::Source sourceOf(zvWebToPDF::LoadAction::Kind kind) {
    switch (kind) {
    case zvWebToPDF::LoadAction::Kind::web: return platform::WebView::Source::web;
    case zvWebToPDF::LoadAction::Kind::localFile: return platform::WebView::Source::localFile;
    // Refused actions would land here too, but startLoading returns before it asks for their
    // source.
    default: return platform::WebView::Source::content;
    }
}

}  // namespace

zvWebToPDF::LoadAction zvWebToPDF::loadDataAction(QByteArray data) {
    LoadAction action;
    action.kind = LoadAction::Kind::content;
    action.load = [data = std::move(data)](platform::WebView& view) { view.loadHTML(data); };
    return action;
}

zvWebToPDF::LoadAction zvWebToPDF::loadHTMLStringAction(QString html, std::vector<platform::WebContentPart> parts) {
    LoadAction action;
    action.kind = LoadAction::Kind::content;
    // Served from our scheme rather than setHtml, which stops at 2 MB.
    action.load = [html = html.toUtf8(), parts = std::move(parts)](platform::WebView& view) { view.loadHTML(html, parts); };
    return action;
}

zvWebToPDF::LoadAction zvWebToPDF::loadURLAction(QUrl url) {
    LoadAction action;
    // Set before the scheme is tested, so that startLoading can log a refused address.
    action.address = url;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        action.kind = LoadAction::Kind::web;
    } else if (url.isLocalFile()) {
        action.kind = LoadAction::Kind::localFile;
    } else {
        action.kind = LoadAction::Kind::refused;
        // The load function stays empty, so a refused action has nothing to run.
        return action;
    }
    action.load = [url](platform::WebView& view) { view.loadURL(url); };
    return action;
}

zvWebToPDF::zvWebToPDF()
    : identity_(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower()), guard_(std::make_shared<Guard>()) {
    guard_->owner = this;
}

zvWebToPDF::~zvWebToPDF() {
    {
        // Waits for a block of the main thread that is using us right now.
        std::lock_guard lock(guard_->mutex);
        guard_->owner = nullptr;
    }
    if (webView_ || imageCheckTimer_ != nullptr || timeoutWorkItem_ != nullptr) {
        // Timers must be stopped on their own thread. The guard is unlocked by now: holding it
        // while waiting for the main thread would deadlock with a queued block waiting for that
        // lock.
        platform::MainQueue::sync([this] { cleanUp(); });
    }
}

// Fixed from construction on, because the HTML must contain these addresses before the load
// starts. The identity stands where a URL has its host, which QUrl lower-cases, hence the
// lower-case form.
QString zvWebToPDF::partsAddress() const {
    return QString::fromLatin1(platform::WebEngine::kScheme) + QStringLiteral("://") + identity_ + QStringLiteral("/part/");
}

void zvWebToPDF::onMain(std::function<void(zvWebToPDF&)> block) {
    // Captures the guard and not the converter. The lock is held for the whole block, so a
    // destructor on another thread waits until the block is done.
    platform::MainQueue::async([guard = guard_, block = std::move(block)] {
        std::lock_guard lock(guard->mutex);
        if (guard->owner != nullptr) block(*guard->owner);
    });
}

std::optional<QByteArray> zvWebToPDF::performSync(const LoadAction& loadAction) {
    if (platform::MainQueue::isMainThread()) {
        // The conversion needs the very thread that would wait for it.
        log().warning("zvWebToPDF: performSync called on the main thread; no PDF");
        return std::nullopt;
    }
    // A new semaphore for each call, so a permit left over from an earlier call cannot end this
    // wait.
    auto semaphore = std::make_shared<std::counting_semaphore<>>(0);
    semaphore_ = semaphore;
    isFinished_ = false;
    pdfData_.reset();
    // The results are reset before this block is queued, so it cannot have its outcome
    // overwritten. The action is copied because the block may run after the caller's object is
    // gone.
    onMain([loadAction](zvWebToPDF& self) { self.startLoading(loadAction); });
    if (!semaphore->try_acquire_for(milliseconds(externalTimeoutSeconds))) {
        log().warning("zvWebToPDF: External timeout reached");
        // Raises conversion_ on the main thread, so a print answer arriving later is dropped. A
        // PDF stored just as the time ran out is still returned below.
        platform::MainQueue::sync([this] { cleanUp(); });
    }
    return pdfData_;
}

void zvWebToPDF::signal() {
    if (semaphore_) semaphore_->release();
}

void zvWebToPDF::startLoading(const LoadAction& loadAction) {
    cleanUp();  // a view of an earlier call goes first
    if (loadAction.kind == LoadAction::Kind::refused || !loadAction.load) {
        log().warning("zvWebToPDF: Refused address " + redacted(loadAction.address));
        isFinished_ = true;
        signal();
        return;
    }
    webView_ = std::make_unique<platform::WebView>(sourceOf(loadAction.kind), identity_);
    if (!webView_->isValid()) {
        log().warning("zvWebToPDF: Could not create WebPreferences");
        cleanUp();
        signal();
        return;
    }
    platform::WebPreferences preferences;
    preferences.defaultFontSize = 16;
    preferences.defaultFixedFontSize = 14;
    // loadHTMLStringAction hands over UTF-8 bytes; this is how a page that names no encoding is
    // read.
    preferences.defaultTextEncodingName = QStringLiteral("utf-8");
    preferences.plugInsEnabled = false;
    // Only pages of the web run their scripts: mail and pasted or local HTML
    // could otherwise read what the page may reach and send it out.
    preferences.javaScriptEnabled = loadAction.kind == LoadAction::Kind::web;
    preferences.javaScriptCanOpenWindowsAutomatically = false;
    // The setting is negative, so true turns backgrounds off, and it applies to each kind of
    // source.
    preferences.shouldPrintBackgrounds = !platform::UserDefaults::standardUserDefaults().boolForKey("EmailNoBackground");
    webView_->setPreferences(preferences);
    webView_->setFrameLoadDelegate(this);
    // Remote images of content pages are blocked, so they are never waited for.
    countsRemoteImages_ = loadAction.kind == LoadAction::Kind::web;

    // Taken after the cleanUp above, which raised the number, so it stands for this conversion.
    const std::uint64_t conversion = conversion_;
    timeoutWorkItem_ = new QTimer();
    timeoutWorkItem_->setSingleShot(true);
    QObject::connect(timeoutWorkItem_, &QTimer::timeout, timeoutWorkItem_, [this, conversion] {
        if (conversion == conversion_) finishWithTimeout();
    });
    // Started before the load, so that a page which never reports an end still gets printed.
    timeoutWorkItem_->start(milliseconds(timeoutSeconds));
    loadAction.load(*webView_);
}

void zvWebToPDF::webViewDidFinishLoad(platform::WebView& view) {
    if (&view != webView_.get() || isFinished_) return;
    log().debug("zvWebToPDF: Page finished loading");
    // A further finish report must not start a second timer. The first image check comes one
    // interval later, not at once.
    if (imageCheckTimer_ == nullptr) startImageCheckTimer();
}

void zvWebToPDF::webViewDidFailLoad(platform::WebView& view, const platform::WebError& error) {
    if (&view != webView_.get()) return;
    log().warning("zvWebToPDF: Load failed: " + error.description.toStdString());
    finish(std::nullopt);
}

void zvWebToPDF::webViewDidFailProvisionalLoad(platform::WebView& view, const platform::WebError& error) {
    if (&view != webView_.get()) return;
    log().warning("zvWebToPDF: Provisional load failed: " + error.description.toStdString());
    finish(std::nullopt);
}

void zvWebToPDF::webViewDidRefuseAddress(platform::WebView& view, const QUrl& address) {
    if (&view != webView_.get()) return;
    log().warning("zvWebToPDF: Refused address " + redacted(address));
    finish(std::nullopt);
}

void zvWebToPDF::startImageCheckTimer() {
    imageCheckTimer_ = new QTimer();
    const std::uint64_t conversion = conversion_;
    QObject::connect(imageCheckTimer_, &QTimer::timeout, imageCheckTimer_, [this, conversion] {
        if (conversion == conversion_) checkImagesLoaded();
    });
    imageCheckTimer_->start(milliseconds(imageCheckInterval));
}

// Answers "total:loaded"; a page with three http images, two of them ready, and one data image
// gives "3:2". A broken image is complete but has no height, so it counts in the total only and
// the page then waits for the timeout.
QString zvWebToPDF::imageCheckScript() {
    // The source as written: relative, data and file images do not count.
    return QStringLiteral(
        "(function(countsRemote) {"
        "  var total = 0, loaded = 0;"
        "  if (!countsRemote) return '0:0';"
        "  var images = document.getElementsByTagName('img');"
        "  for (var i = 0; i < images.length; i++) {"
        "    var source = images[i].getAttribute('src') || '';"
        "    if (source.indexOf('http://') !== 0 && source.indexOf('https://') !== 0) continue;"
        "    total++;"
        "    if (images[i].complete && images[i].naturalHeight !== 0) loaded++;"
        "  }"
        "  return total + ':' + loaded;"
        "})(%1)");
}

// Accepts exactly two runs of digits: "3:2" gives 3 and 2, while "3:", "-1:0" and "a:b" give none.
std::optional<std::pair<long long, long long>> zvWebToPDF::parseImageState(const QString& answer) {
    const QStringList pieces = answer.split(u':', Qt::SkipEmptyParts);
    if (pieces.size() != 2) return std::nullopt;
    long long numbers[2];
    for (int i = 0; i < 2; ++i) {
        const QString& piece = pieces[i];
        // Fifteen digits always fit a long long, so the conversion below cannot overflow.
        if (piece.size() > 15) return std::nullopt;
        for (QChar c : piece) {
            if (c < u'0' || c > u'9') return std::nullopt;
        }
        numbers[i] = piece.toLongLong();
    }
    return std::make_pair(numbers[0], numbers[1]);
}

void zvWebToPDF::checkImagesLoaded() {
    if (isFinished_ || !webView_) return;
    // A page busy with its own work may answer later than the next tick.
    if (imageCheckPending_) return;
    imageCheckPending_ = true;
    const std::uint64_t conversion = conversion_;
    webView_->evaluateScript(imageCheckScript().arg(countsRemoteImages_ ? "true" : "false"),
                             [this, conversion](const QVariant& value) {
                                 // Tested before the flag is touched: a late answer must not clear
                                 // the pending mark of a newer conversion.
                                 if (conversion != conversion_) return;
                                 imageCheckPending_ = false;
                                 handleImageCheckAnswer(value);
                             });
}

void zvWebToPDF::handleImageCheckAnswer(const QVariant& answer) {
    if (isFinished_) return;
    std::optional<std::pair<long long, long long>> state =
        answer.typeId() == QMetaType::QString ? parseImageState(answer.toString()) : std::nullopt;
    if (!state) {
        log().debug("zvWebToPDF: Could not check images, will finish on next check");
        // The timer keeps repeating, so the next tick asks again.
        return;
    }
    auto [total, loaded] = *state;
    log().debug("zvWebToPDF: Images loaded " + std::to_string(loaded) + "/" + std::to_string(total));
    // "3:2" waits for another tick; "0:0", the script's answer when remote images do not count,
    // goes on to print.
    if (total != 0 && loaded < total) return;
    log().info("zvWebToPDF: All " + std::to_string(total) + " images loaded");
    extractPDFAndFinish();
}

void zvWebToPDF::finishWithTimeout() {
    log().warning("zvWebToPDF: Timeout reached after " + keshkit::decimalText(timeoutSeconds) + " seconds");
    // Running out of time is no failure here: the page is printed with whatever has arrived.
    extractPDFAndFinish();
}

void zvWebToPDF::finish(std::optional<QByteArray> pdf) {
    if (isFinished_) {
        log().debug("zvWebToPDF: extractPDFAndFinish called but already finished");
        return;
    }
    isFinished_ = true;
    pdfData_ = std::move(pdf);
    cleanUp();
    // Comes last, because performSync may return as soon as it is released and its caller may then
    // destroy the converter. The result must be stored by then too.
    signal();
}

void zvWebToPDF::extractPDFAndFinish() {
    if (isFinished_) {
        log().debug("zvWebToPDF: extractPDFAndFinish called but already finished");
        return;
    }
    // Set before the asynchronous print, so that neither an image answer nor a load failure can
    // end the conversion a second time.
    isFinished_ = true;
    // The inner timeout stops here as well, so from now on only performSync's outer limit bounds
    // the printing.
    for (QTimer** timer : {&imageCheckTimer_, &timeoutWorkItem_}) {
        if (*timer != nullptr) {
            (*timer)->stop();
            (*timer)->deleteLater();  // we may be inside its own signal
            *timer = nullptr;
        }
    }
    if (!webView_) {
        cleanUp();
        signal();
        return;
    }
    if (!webView_->isValid()) {
        log().warning("zvWebToPDF: No frame view available");
        cleanUp();
        signal();
        return;
    }
    // Reads the current preferences and changes one field, so the background and font choices from
    // startLoading hold for the print.
    platform::WebPreferences preferences = webView_->preferences();
    preferences.javaScriptEnabled = false;
    webView_->setPreferences(preferences);
    const std::uint64_t conversion = conversion_;
    // The bytes come back directly; nothing is written to a file.
    webView_->printToPDF(platform::WebView::a4Layout(), [this, conversion](const QByteArray& bytes) {
        if (conversion != conversion_) return;
        if (bytes.isEmpty()) {
            log().warning("zvWebToPDF: Print operation failed: the engine answered no PDF");
            // Leaves no value rather than an empty one, so the caller can tell failure by the
            // optional alone.
            pdfData_.reset();
        } else {
            pdfData_ = bytes;
        }
        log().info("zvWebToPDF: PDF created successfully (" + std::to_string(pdfData_ ? pdfData_->size() : 0) +
                   " bytes)");
        cleanUp();
        signal();
    });
}

// May run at any stage and repeatedly, since each resource is tested before it is released. It
// leaves pdfData_ and isFinished_ alone, so a stored result survives it.
void zvWebToPDF::cleanUp() {
    ++conversion_;  // answers still on their way belong to nothing now
    // The answer to a pending check will be dropped by its number and cannot clear this flag; left
    // set, it would block each check of the next conversion.
    imageCheckPending_ = false;
    for (QTimer** timer : {&imageCheckTimer_, &timeoutWorkItem_}) {
        if (*timer != nullptr) {
            (*timer)->stop();
            (*timer)->deleteLater();
            *timer = nullptr;
        }
    }
    if (webView_) {
        // The delegate goes first, so that stopping the load cannot report back into this object.
        webView_->setFrameLoadDelegate(nullptr);
        webView_->stopLoading();
        webView_.reset();
    }
}

}  // namespace vellumo
