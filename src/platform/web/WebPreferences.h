#pragma once

#include <QString>

namespace platform {

// The settings of one off-screen page.
struct WebPreferences {
    int defaultFontSize = 16;
    int defaultFixedFontSize = 14;
    QString defaultTextEncodingName = QStringLiteral("utf-8");
    bool plugInsEnabled = false;
    bool javaScriptEnabled = false;
    bool javaScriptCanOpenWindowsAutomatically = false;
    bool shouldPrintBackgrounds = true;
};

}  // namespace platform
