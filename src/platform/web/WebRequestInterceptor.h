#pragma once

#include <QString>
#include <QWebEngineUrlRequestInterceptor>

namespace platform {

// Lets a content page load only its own resources from our scheme, "data:"
// addresses and, for a local file, other files; remote and every other
// request is blocked, so hostile HTML can neither fetch nor send anything.
class WebRequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    WebRequestInterceptor(QString identity, bool allowsFiles, QObject* parent = nullptr);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    // The decision itself, for tests.
    static bool allows(const QUrl& url, const QString& identity, bool allowsFiles);

private:
    QString identity_;
    bool allowsFiles_;
};

}  // namespace platform
