#include "platform/web/WebEngine.h"

#include <QCoreApplication>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineUrlScheme>
#include <cstdlib>
#include <unistd.h>

#include "platform/web/WebSchemeHandler.h"

namespace platform {
namespace {

QWebEngineProfile* makeProfile() {
    // No storage name: off the record. Parented to the application so that
    // it goes before QtWebEngine shuts down.
    auto* profile = new QWebEngineProfile(QCoreApplication::instance());
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                     [](QWebEngineDownloadRequest* download) { download->cancel(); });
    return profile;
}

}  // namespace

void WebEngine::prepare() {
    if (QWebEngineUrlScheme::schemeByName(kScheme).name().isEmpty()) {
        QWebEngineUrlScheme scheme(kScheme);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        // Secure, so that its pages count as a secure context; no local access,
        // so they cannot reach files.
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

QWebEngineProfile* WebEngine::webProfile() {
    static QWebEngineProfile* profile = makeProfile();
    return profile;
}

QWebEngineProfile* WebEngine::contentProfile() {
    static QWebEngineProfile* profile = [] {
        QWebEngineProfile* made = makeProfile();
        made->installUrlSchemeHandler(kScheme, new WebSchemeHandler(made));
        return made;
    }();
    return profile;
}

}  // namespace platform
