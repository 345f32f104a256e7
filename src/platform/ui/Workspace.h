#pragma once

#include <QStringList>
#include <QUrl>
#include <functional>

namespace platform {

// The desktop's file manager and default applications. Main thread only.
class Workspace {
public:
    // Opens a URL as the desktop does; true when it was handed over.
    using UrlOpener = std::function<bool(const QUrl& url)>;

    // Shows the files selected in the file manager (the freedesktop
    // FileManager1 service on the session bus); without that service, or
    // when it fails, their folders are opened instead. The call does not
    // wait for the file manager: the fallback runs when the bus answers.
    static void revealInFileManager(const QStringList& paths);
    // Opens a web address or file in its default application.
    static bool open(const QUrl& url);

    // Replaces how URLs and folders are opened (tests watch it); null
    // restores QDesktopServices::openUrl.
    static void setUrlOpener(UrlOpener opener);
};

}  // namespace platform
