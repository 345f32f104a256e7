#pragma once

#include <QByteArray>
#include <QString>
#include <QWebEngineUrlSchemeHandler>
#include <vector>

#include "platform/web/WebContentPart.h"

namespace platform {

// Answers "vellumo-web://<identity>/" with the HTML registered under that
// identity and ".../part/<index>" with its parts; anything else is "not
// found". Main thread only, like every scheme handler.
class WebSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    static void registerContent(const QString& identity, QByteArray html, std::vector<WebContentPart> parts);
    static void unregisterContent(const QString& identity);

    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace platform
