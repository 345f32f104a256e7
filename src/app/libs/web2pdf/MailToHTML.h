#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "kits/keshmail/KeshMail.h"
#include "platform/web/WebContentPart.h"

namespace vellumo {

// An e-mail message as one HTML page for the web-page converter. Pure text
// work: any thread, several messages at once.

// The HTML body with its "cid:" references pointing at the message's parts
// and our style block, else the plain-text body as a page; none without a
// non-empty body. `partsAddress` is the converter's (zvWebToPDF::partsAddress):
// attachment i is served at `partsAddress` followed by i.
std::optional<QString> htmlForMail(const keshmail::KeshMail& mail, const QString& partsAddress);

// Replaces each "cid:" reference that names an attachment with data by the
// address of that part. A key matches without regard to case, and only where
// the reference ends with it, so "cid:part1" leaves "cid:part10@x" alone.
QString inlineMailAttachments(const QString& html, const keshmail::KeshMail& mail, const QString& partsAddress);

// The MIME type the part is served with: its declared type, unless that is
// unknown or "application/octet-stream", else one by its file extension.
QString mimeType(const keshmail::KeshMailAttachment& attachment);

// The parts of the message as the converter serves them, in attachment order.
std::vector<platform::WebContentPart> mailParts(const keshmail::KeshMail& mail);

QString injectMailStyle(const QString& html);
QString htmlForPlainText(const QString& text);

}  // namespace vellumo
