/*
 * Puts main-frame navigations to a predicate and reports the refused ones.
 */
#include "platform/web/WebPage.h"

namespace platform {

WebPage::WebPage(QWebEngineProfile* profile, std::function<bool(const QUrl&)> accepts,
                 std::function<void(const QUrl&)> refused, QObject* parent)
    : QWebEnginePage(profile, parent), accepts_(std::move(accepts)), refused_(std::move(refused)) {}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // Subframes pass unasked. When refused_ is empty, the navigation is dropped silently.
    if (!isMainFrame || accepts_(url)) return true;
    if (refused_) refused_(url);
    return false;
}

}  // namespace platform
