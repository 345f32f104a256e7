/*
 * Decides by scheme and host whether a page's request may go out, and blocks the others.
 */
#include "platform/web/WebRequestInterceptor.h"

#include <QUrl>

#include "platform/web/WebEngine.h"

namespace platform {

WebRequestInterceptor::WebRequestInterceptor(QString identity, bool allowsFiles, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), identity_(std::move(identity)), allowsFiles_(allowsFiles) {}

// The host must equal the whole identity, so a page of "doc1" gets nothing from "doc10"; an
// unlisted scheme, such as https, is blocked.
bool WebRequestInterceptor::allows(const QUrl& url, const QString& identity, bool allowsFiles) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("data")) return true;
    if (scheme == QLatin1String(WebEngine::kScheme)) return url.host().compare(identity, Qt::CaseInsensitive) == 0;
    if (scheme == QLatin1String("file")) return allowsFiles;
    return false;
}

void WebRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (!allows(info.requestUrl(), identity_, allowsFiles_)) info.block(true);
}

}  // namespace platform
