#pragma once

#include <QString>

namespace platform {

// Why a main-frame load failed. The description names the address only in
// its redacted form, so it may be logged.
struct WebError {
    int code = 0;          // Chromium's net error, the HTTP status, or -1 for an ended renderer
    QString description;
};

}  // namespace platform
