/*
 * Keeps HTML and its parts in one process-wide map and answers our scheme's requests from it.
 * Content must be registered before the load that asks for it; a request finds its entry by the
 * address's host, then the HTML or a part by the path. The map has no lock and relies on the
 * single thread.
 */
#include "platform/web/WebSchemeHandler.h"

#include <QBuffer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <map>

namespace platform {
namespace {

struct Content {
    QByteArray html;
    std::vector<WebContentPart> parts;
};

// Only touched on the main thread: registration by the views, answers by Qt.
std::map<QString, Content>& registry() {
    static std::map<QString, Content> contents;
    return contents;
}

void reply(QWebEngineUrlRequestJob* job, const QByteArray& type, const QByteArray& bytes) {
    auto* buffer = new QBuffer(job);  // lives as long as the job reads it
    // The buffer shares the bytes' storage, so content replaced or erased during the reply does
    // not disturb it.
    buffer->setData(bytes);
    job->reply(type, buffer);
}

}  // namespace

// A second registration under an identity replaces the first.
void WebSchemeHandler::registerContent(const QString& identity, QByteArray html, std::vector<WebContentPart> parts) {
    registry()[identity.toLower()] = Content{std::move(html), std::move(parts)};
}

void WebSchemeHandler::unregisterContent(const QString& identity) { registry().erase(identity.toLower()); }

void WebSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    auto found = registry().find(url.host().toLower());
    if (job->requestMethod() != "GET" || found == registry().end()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const Content& content = found->second;
    const QString path = url.path();
    if (path == QLatin1String("/") || path.isEmpty()) {
        reply(job, "text/html;charset=utf-8", content.html);
        return;
    }
    static const QString partPrefix = QStringLiteral("/part/");
    if (path.startsWith(partPrefix)) {
        bool ok = false;
        const QString number = path.mid(partPrefix.size());
        qulonglong index = number.toULongLong(&ok);
        // Only the plain decimal form counts: "/part/1" gives index 1, while "/part/01" also
        // parses to 1 but is not found. An index equal to the number of parts is out of range.
        if (ok && number == QString::number(index) && index < content.parts.size() && content.parts[index].data) {
            const WebContentPart& part = content.parts[index];
            reply(job, part.mimeType.toUtf8(), *part.data);
            return;
        }
    }
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
}

}  // namespace platform
