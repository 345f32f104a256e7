/*
 * Maps a symbol name to an SVG path in the Qt resources and loads it from there; the existence
 * test uses the same path.
 */
#include "app/libs/support/SupportIcon.h"

#include <QFile>
#include <QGuiApplication>

namespace vellumo {
namespace {

QString resourcePath(const QString& symbol) { return QStringLiteral(":/support/") + symbol + QStringLiteral(".svg"); }

}  // namespace

QIcon SupportIcon::icon(const QString& symbol) {
    // An unknown name shows the plain document rather than nothing.
    return QIcon(exists(symbol) ? resourcePath(symbol) : resourcePath(QStringLiteral("doc")));
}

QPixmap SupportIcon::pixmap(const QString& symbol, int size) {
    // Without an application object the ratio falls back to 1.0.
    return icon(symbol).pixmap(QSize(size, size), qApp ? qApp->devicePixelRatio() : 1.0);
}

bool SupportIcon::exists(const QString& symbol) { return QFile::exists(resourcePath(symbol)); }

}  // namespace vellumo
