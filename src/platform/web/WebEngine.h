#pragma once

#include <QString>

class QWebEngineProfile;

namespace platform {

// The process's QtWebEngine: our URL scheme and the two profiles that the
// off-screen pages use. Everything but prepare() runs on the main thread.
class WebEngine {
public:
    // Serves converted HTML and message parts at "vellumo-web://<identity>/".
    static constexpr const char* kScheme = "vellumo-web";

    // Called by every main that converts web pages, before its application
    // object exists: registers our scheme (Chromium accepts it only then) and,
    // when the process runs as root, turns Chromium's sandbox off for this
    // process alone (it refuses to start as root otherwise).
    static void prepare();

    // Off the record, so nothing of a page is kept on disk. Web addresses get
    // their own profile; data, HTML text, e-mail and local files share the
    // content profile, the only one that answers our scheme.
    static QWebEngineProfile* webProfile();
    static QWebEngineProfile* contentProfile();
};

}  // namespace platform
