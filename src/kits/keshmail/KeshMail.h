#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "kits/keshmail/KeshMailAttachment.h"

namespace keshmail {

// A parsed e-mail message: its first HTML and plain-text bodies, converted to
// Unicode, and every other leaf part as an attachment, in message order.
class KeshMail {
public:
    // Parses RFC 822 bytes or an .emlx file (a line with the message's byte
    // count, the message, then Mail's property list). Damaged input is read as
    // far as it goes, with warnings; none only when there is no message at all
    // (empty data, no header). Any thread may call it, several at once.
    static std::optional<KeshMail> fromData(const QByteArray& data);

    std::optional<QString> bodyHTML;
    std::optional<QString> bodyPlain;
    std::optional<std::vector<KeshMailAttachment>> attachments;

    // The message bytes inside .emlx data (the whole data when it is none),
    // with a warning when the count line does not fit. Exposed for tests.
    static QByteArray messageBytes(const QByteArray& data);
    // Text in `charset` as Unicode: converted by GMime when the charset is
    // known and the bytes fit it, otherwise read as UTF-8 where valid, else as
    // Windows-1252, so no text is dropped. `wasRepaired` tells the fallback.
    static QString decodeText(const QByteArray& bytes, const QByteArray& charset, bool* wasRepaired = nullptr);
};

}  // namespace keshmail
