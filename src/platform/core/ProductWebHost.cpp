/*
 * Builds https addresses on a host taken from a mutex-guarded override or, without one, from the
 * compile-time setting. The host is read and validated anew for each address, so a changed
 * override takes effect at the next call.
 */
#include "platform/core/ProductWebHost.h"

#include <QRegularExpression>
#include <mutex>

#ifndef VELLUMO_WEB_HOST
#define VELLUMO_WEB_HOST ""
#endif

namespace platform {
namespace {

std::mutex overrideMutex;
std::optional<QString> hostOverride;

}  // namespace

bool ProductWebHost::isValidHost(const QString& host) {
    // Both ends of the name must be a letter or digit: "localhost:8080" passes, "-a" and "a." do
    // not.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]{1,5})?$"));
    return pattern.match(host).hasMatch();
}

QString ProductWebHost::host() {
    QString value;
    {
        std::lock_guard lock(overrideMutex);
        value = hostOverride ? *hostOverride : QString::fromUtf8(VELLUMO_WEB_HOST);
    }
    // The build checks its setting; an override may still be anything.
    return isValidHost(value) ? value : QString();
}

std::optional<QUrl> ProductWebHost::url(const QString& pathAndQuery) {
    const QString name = host();
    if (name.isEmpty() || !pathAndQuery.startsWith(QLatin1Char('/')) || pathAndQuery.startsWith(QLatin1String("//"))) {
        return std::nullopt;
    }
    // Strict mode repairs nothing, so a path such as "/a%zz" gives no address.
    QUrl url(QStringLiteral("https://") + name + pathAndQuery, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    return url;
}

void ProductWebHost::setHostOverride(std::optional<QString> host) {
    std::lock_guard lock(overrideMutex);
    hostOverride = std::move(host);
}

}  // namespace platform
