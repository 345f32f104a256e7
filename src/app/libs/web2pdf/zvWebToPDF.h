#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <semaphore>
#include <utility>
#include <vector>

#include "platform/web/WebContentPart.h"
#include "platform/web/WebFrameLoadDelegate.h"
#include "platform/web/WebView.h"

class QTimer;

namespace vellumo {

// Turns one web page (HTML bytes, an HTML text or a web address) into PDF
// data: laid out in an off-screen page, printed when the main frame and its
// remote images have loaded, or after the internal time-out with what has.
// The import tasks call performSync on their worker thread; everything else
// runs on the main thread.
class zvWebToPDF : public platform::WebFrameLoadDelegate {
public:
    // Where a load goes and how it starts in the view. A refused address
    // starts nothing and gives no PDF.
    struct LoadAction {
        enum class Kind { web, content, localFile, refused };
        Kind kind = Kind::refused;
        QUrl address;  // for the log, when refused
        std::function<void(platform::WebView&)> load;
    };

    // HTML bytes, read as UTF-8; scripts off, no remote or file loads.
    static LoadAction loadDataAction(QByteArray data);
    // An HTML text with the resources it may load from our scheme (an
    // e-mail's parts, see htmlForMail); scripts off, no remote or file loads.
    static LoadAction loadHTMLStringAction(QString html, std::vector<platform::WebContentPart> parts = {});
    // An http or https address (scripts on) or a local HTML file (scripts
    // off, other files allowed); every other scheme is refused.
    static LoadAction loadURLAction(QUrl url);

    zvWebToPDF();
    ~zvWebToPDF() override;
    zvWebToPDF(const zvWebToPDF&) = delete;
    zvWebToPDF& operator=(const zvWebToPDF&) = delete;

    // Blocks the calling thread, never the main thread, until the conversion
    // ended, at most `externalTimeoutSeconds`. Called on the main thread it
    // returns none at once.
    std::optional<QByteArray> performSync(const LoadAction& loadAction);

    // This converter's name on our scheme (a UUID) and the address that its
    // HTML text gives parts: the part's index follows it.
    const QString& identity() const { return identity_; }
    QString partsAddress() const;

    // The limits; tests shorten them before performSync.
    double timeoutSeconds = 10.0;
    double imageCheckInterval = 0.5;
    double externalTimeoutSeconds = 15.0;  // the internal time-out and 5 seconds for the print

    // "total:loaded" as answered by the image check; none unless exactly two
    // decimal integers remain after splitting at ":" and dropping empty pieces.
    static std::optional<std::pair<long long, long long>> parseImageState(const QString& answer);
    // The image check's script: remote images only count where the page may load them.
    static QString imageCheckScript();

    // Frame-load callbacks of the view, main thread.
    void webViewDidFinishLoad(platform::WebView& view) override;
    void webViewDidFailLoad(platform::WebView& view, const platform::WebError& error) override;
    void webViewDidFailProvisionalLoad(platform::WebView& view, const platform::WebError& error) override;
    void webViewDidRefuseAddress(platform::WebView& view, const QUrl& address) override;

    // The steps of a conversion, main thread; public so that tests can drive them.
    void startLoading(const LoadAction& loadAction);
    void startImageCheckTimer();
    void checkImagesLoaded();
    // The answer of one image check: waits, finishes or logs that it cannot tell.
    void handleImageCheckAnswer(const QVariant& answer);
    void finishWithTimeout();
    void extractPDFAndFinish();
    void cleanUp();

    bool isFinished() const { return isFinished_; }
    bool hasWebView() const { return webView_ != nullptr; }

private:
    // Runs a block for this converter if it still exists: the main thread's
    // blocks hold it while the caller's thread may be destroying it.
    struct Guard;
    void onMain(std::function<void(zvWebToPDF&)> block);
    void finish(std::optional<QByteArray> pdf);
    void signal();

    std::unique_ptr<platform::WebView> webView_;
    std::optional<QByteArray> pdfData_;
    std::shared_ptr<std::counting_semaphore<>> semaphore_;
    QTimer* imageCheckTimer_ = nullptr;
    QTimer* timeoutWorkItem_ = nullptr;
    std::atomic<bool> isFinished_{false};
    bool imageCheckPending_ = false;
    bool countsRemoteImages_ = true;
    std::uint64_t conversion_ = 0;  // a new number per start and clean-up; late answers carry an old one
    QString identity_;
    std::shared_ptr<Guard> guard_;
};

}  // namespace vellumo
