#pragma once

#include <QByteArray>
#include <QPageLayout>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

#include "platform/web/WebContentPart.h"
#include "platform/web/WebPreferences.h"

class QWebEngineView;
class QWebEngineLoadingInfo;

namespace platform {

class WebFrameLoadDelegate;
class WebPage;

// One off-screen page, 800 × 1131 px (A4's proportion), never shown. Made,
// used and destroyed on the main thread.
class WebView {
public:
    enum class Source {
        web,        // http and https addresses: scripts may run
        content,    // data and HTML text, served from our scheme
        localFile,  // a local HTML file, which may load other files
    };

    // `identity` names this view's content on our scheme: a host name.
    WebView(Source source, QString identity);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // False when the page or its profile could not be made.
    bool isValid() const;
    Source source() const { return source_; }

    const WebPreferences& preferences() const { return preferences_; }
    void setPreferences(const WebPreferences& preferences);
    // Not owned; none stops the callbacks.
    void setFrameLoadDelegate(WebFrameLoadDelegate* delegate) { delegate_ = delegate; }

    // "vellumo-web://<identity>/" and the address of its parts, which
    // ends in "part/" and takes the part's index.
    QUrl contentURL() const;
    QString partsAddress() const;

    void loadURL(const QUrl& url);
    // Registers the HTML and parts under the identity and loads them from there.
    void loadHTML(const QByteArray& html, std::vector<WebContentPart> parts = {});
    void stopLoading();
    QUrl mainFrameURL() const;

    // Runs a script in a world of its own, which works while page scripts are
    // off; the answer comes on the main thread, never after the view is gone.
    void evaluateScript(const QString& script, std::function<void(const QVariant&)> answer);
    // Prints the page as laid out for `layout`; empty bytes when it failed.
    void printToPDF(const QPageLayout& layout, std::function<void(const QByteArray&)> done);

    // The A4 paper of the converted pages: 595 × 842 pt with margins of
    // 56.7 pt at the left and 28.35 pt elsewhere.
    static QPageLayout a4Layout();

private:
    void loadingChanged(const QWebEngineLoadingInfo& info);
    void renderProcessEnded(int status, int exitCode);
    void navigationRefused(const QUrl& url);

    Source source_;
    QString identity_;
    WebPreferences preferences_;
    WebFrameLoadDelegate* delegate_ = nullptr;
    QWebEngineView* view_ = nullptr;
    QPointer<WebPage> page_;
    bool contentRegistered_ = false;
    // Shared with the callbacks given to QtWebEngine, which may outlive us.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    friend class WebPage;
};

}  // namespace platform
