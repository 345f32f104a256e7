#pragma once

#include <QUrl>
#include <QWebEnginePage>
#include <functional>

namespace platform {

// The QtWebEngine page of a WebView: keeps the main frame on the addresses
// its source may show. Pop-ups are refused by QWebEnginePage itself, which
// makes no window unless asked.
class WebPage : public QWebEnginePage {
    Q_OBJECT
public:
    // `accepts` tells whether a main-frame address may be shown; `refused`
    // hears of those that may not, for a web page's own navigations.
    WebPage(QWebEngineProfile* profile, std::function<bool(const QUrl&)> accepts,
            std::function<void(const QUrl&)> refused, QObject* parent);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    std::function<bool(const QUrl&)> accepts_;
    std::function<void(const QUrl&)> refused_;
};

}  // namespace platform
