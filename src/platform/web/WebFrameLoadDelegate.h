#pragma once

#include <QUrl>

#include "platform/web/WebError.h"

namespace platform {

class WebView;

// Told about the main frame of a WebView, on the main thread.
class WebFrameLoadDelegate {
public:
    virtual ~WebFrameLoadDelegate() = default;
    virtual void webViewDidFinishLoad(WebView& view) = 0;
    // After something was committed: an HTTP error status, an ended renderer.
    virtual void webViewDidFailLoad(WebView& view, const WebError& error) = 0;
    // Before anything was committed: DNS, a refused connection, a certificate.
    virtual void webViewDidFailProvisionalLoad(WebView& view, const WebError& error) = 0;
    // The page was sent to an address of a scheme it may not load.
    virtual void webViewDidRefuseAddress(WebView& view, const QUrl& address) = 0;
};

}  // namespace platform
