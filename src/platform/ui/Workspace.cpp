/*
 * Hands URLs and files to the desktop through one replaceable opener. Revealing files sends an
 * asynchronous D-Bus call and returns; without a session bus, or when the reply is an error, the
 * folders go through the same openUrl() that open() uses. The opener is looked up at each opening,
 * so one set while a call is pending also serves that call's fallback.
 */
#include "platform/ui/Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QSet>
#include <string>

#include "platform/core/PlatformLog.h"

namespace platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString kInterface = QStringLiteral("org.freedesktop.FileManager1");

// Empty until setUrlOpener() fills it; openUrl() tests for that to choose the desktop's own
// opening.
Workspace::UrlOpener& openerSlot() {
    static Workspace::UrlOpener opener;
    return opener;
}

bool openUrl(const QUrl& url) {
    // A copy: the opener may replace itself.
    if (auto opener = openerSlot()) return opener(url);
    return QDesktopServices::openUrl(url);
}

void openFolders(const QStringList& paths) {
    // Files that share a folder open it once: /a/x, /a/y and /b/z open /a and /b. A folder is
    // recorded before the attempt, so a failed one is not tried again.
    QSet<QString> opened;
    for (const QString& path : paths) {
        const QString folder = QFileInfo(path).absolutePath();
        if (opened.contains(folder)) continue;
        opened.insert(folder);
        if (!openUrl(QUrl::fromLocalFile(folder))) {
            platformLog(kPlatformLogWarning, "Workspace: the folder could not be opened: " + folder.toStdString());
        }
    }
}

}  // namespace

void Workspace::revealInFileManager(const QStringList& paths) {
    if (paths.isEmpty()) return;
    QStringList uris;
    // Made absolute because the file manager is another process and need not share our working
    // directory.
    for (const QString& path : paths) uris << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        platformLog(kPlatformLogInfo, "Workspace: no session bus, opening the folders instead");
        openFolders(paths);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("ShowItems"));
    // No startup notification of our own to pass on.
    call << uris << QString();
    // The watcher deletes itself once answered. The paths are captured by value, since the
    // caller's list may be gone when the reply arrives.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, paths] {
        watcher->deleteLater();
        const QDBusPendingReply<> reply = *watcher;
        if (!reply.isError()) return;
        platformLog(kPlatformLogWarning, "Workspace: the file manager did not show the items (" +
                                          reply.error().message().toStdString() + "), opening the folders instead");
        openFolders(paths);
    });
}

bool Workspace::open(const QUrl& url) {
    if (openUrl(url)) return true;
    platformLog(kPlatformLogWarning, "Workspace: could not open " + url.toDisplayString().toStdString());
    return false;
}

void Workspace::setUrlOpener(UrlOpener opener) { openerSlot() = std::move(opener); }

}  // namespace platform
