#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace platform {

// One resource a converted page may load from our scheme ("part/<index>").
struct WebContentPart {
    std::optional<QByteArray> data;  // none: answered "not found"
    QString mimeType;
};

}  // namespace platform
