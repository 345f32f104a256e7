#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace keshmail {

// One leaf part of a message that is not one of its bodies.
struct KeshMailAttachment {
    std::optional<QByteArray> data;    // decoded content; none when the part had none
    std::optional<QString> contentId;  // without angle brackets
    std::optional<QString> fileName;   // RFC 2231 and 2047 decoded
    std::optional<QString> uti;        // the part's MIME type, in lower case
};

}  // namespace keshmail
