/*
 * Turns a mail message into one HTML page and into the list of parts which that page refers to. An
 * HTML body first has its "cid:" references replaced and then receives the style block; a plain
 * body is escaped and wrapped instead. The position in the attachment list ties the page to the
 * parts: the addresses written into the page end with it, and the part list keeps the same order.
 * Nothing is kept between calls except read-only constants.
 */
#include "app/libs/web2pdf/MailToHTML.h"

#include <QMimeDatabase>
#include <QRegularExpression>
#include <QUrl>

namespace vellumo {
namespace {

const QString kStyleBlock = QStringLiteral(
    "<style>\n"
    "body { margin: 2em; font-family: -apple-system, Helvetica, Arial, sans-serif; font-size: 14px; "
    "line-height: 1.5; color: #333; }\n"
    "img { max-width: 100%; height: auto; }\n"
    "table { border-collapse: collapse; }\n"
    "pre, code { font-family: Menlo, Monaco, monospace; font-size: 12px; }\n"
    "*[style*=\"linear-gradient\"] { background-image: none !important; }\n"
    "</style>");

bool nonEmpty(const std::optional<QString>& text) { return text && !text->isEmpty(); }

// The characters that may stay as they are in a URL path.
QString encodedForPath(const QString& text) {
    // Letters, digits and "-._~" stay as well, so "my photo.png" becomes "my%20photo.png" and
    // "part1@x" is unchanged.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!$&'()*+,;=:@/"));
}

// The name without its extension: the text after the last "." of the last
// path component goes, together with that ".".
QString withoutExtension(const QString& name) {
    qsizetype slash = name.lastIndexOf(u'/');
    qsizetype dot = name.lastIndexOf(u'.');
    // A dot that opens the last component is no extension: ".profile" and "a.b/.hidden" come back
    // whole, while "photo.tar.gz" gives "photo.tar".
    if (dot <= slash + 1) return name;
    return name.left(dot);
}

// Replaces "cid:<key>" where the reference ends with the key: then comes the
// end of the text, a quotation mark, an apostrophe, white space, "<", ">",
// ")", ";" or ",".
QString replaceReference(const QString& html, const QString& key, const QString& address) {
    // The key is escaped because its dots and plus signs would otherwise act as pattern syntax.
    // The negated class inside the negative lookahead also succeeds at the end of the text.
    QRegularExpression reference(QStringLiteral("cid:") + QRegularExpression::escape(key) +
                                     QStringLiteral("(?![^\"'\\s<>);,])"),
                                 QRegularExpression::CaseInsensitiveOption);
    QString result;
    qsizetype done = 0;
    QRegularExpressionMatchIterator matches = reference.globalMatch(html);
    while (matches.hasNext()) {
        QRegularExpressionMatch match = matches.next();
        // Copies the text between the previous match and this one; the tail follows after the
        // loop.
        result += QStringView(html).mid(done, match.capturedStart() - done);
        result += address;  // as text, never as a replacement pattern
        done = match.capturedEnd();
    }
    // A match is at least as long as "cid:", so zero can only mean that nothing matched.
    if (done == 0) return html;
    result += QStringView(html).mid(done);
    return result;
}

}  // namespace

std::optional<QString> htmlForMail(const keshmail::KeshMail& mail, const QString& partsAddress) {
    // An empty HTML body counts as absent, so such a message still shows its plain text.
    if (nonEmpty(mail.bodyHTML)) return injectMailStyle(inlineMailAttachments(*mail.bodyHTML, mail, partsAddress));
    if (nonEmpty(mail.bodyPlain)) return htmlForPlainText(*mail.bodyPlain);
    return std::nullopt;
}

QString inlineMailAttachments(const QString& html, const keshmail::KeshMail& mail, const QString& partsAddress) {
    if (!mail.attachments || mail.attachments->empty()) return html;
    QString text = html;
    // Attachments take their references in list order. With "logo.png" before "logo.gif", both
    // with data, "cid:logo" goes to the first, and the second finds none left.
    for (std::size_t index = 0; index < mail.attachments->size(); ++index) {
        const keshmail::KeshMailAttachment& attachment = mail.attachments->at(index);
        // The skipped attachment still uses up its index, which keeps the later addresses in step
        // with mailParts.
        if (!attachment.data) continue;
        const QString address = partsAddress + QString::number(index);
        if (nonEmpty(attachment.contentId)) {
            const QString& id = *attachment.contentId;
            text = replaceReference(text, id, address);
            const QString encoded = encodedForPath(id);
            // Mail bodies may write the key percent-encoded, so that form is tried too when it
            // differs.
            if (encoded != id) text = replaceReference(text, encoded, address);
        }
        if (nonEmpty(attachment.fileName)) {
            const QString& name = *attachment.fileName;
            text = replaceReference(text, name, address);
            const QString encoded = encodedForPath(name);
            text = replaceReference(text, encoded.isEmpty() ? name : encoded, address);
            const QString base = withoutExtension(name);
            // Some references leave the extension out: "cid:logo" finds "logo.png". This shortest
            // key comes last, after the content ID and the full name.
            if (!base.isEmpty() && base != name) text = replaceReference(text, base, address);
        }
    }
    return text;
}

QString mimeType(const keshmail::KeshMailAttachment& attachment) {
    if (nonEmpty(attachment.uti)) {
        const QString declared = attachment.uti->trimmed().toLower();
        // Mailers write octet-stream for "anything"; the name says more.
        if (declared != QLatin1String("application/octet-stream")) {
            static const QMimeDatabase database;
            QMimeType type = database.mimeTypeForName(declared);
            // Gives the database's own name for the type, so a declared alias is served under its
            // main name. An unknown type falls through to the file extension.
            if (type.isValid()) return type.name();
        }
    }
    static const std::pair<const char*, const char*> table[] = {
        {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"},    {"png", "image/png"},   {"gif", "image/gif"},
        {"webp", "image/webp"}, {"svg", "image/svg+xml"}, {"bmp", "image/bmp"},   {"tiff", "image/tiff"},
        {"tif", "image/tiff"},  {"pdf", "application/pdf"},
    };
    if (nonEmpty(attachment.fileName)) {
        const QString& name = *attachment.fileName;
        qsizetype slash = name.lastIndexOf(u'/');
        qsizetype dot = name.lastIndexOf(u'.');
        // The same rule as in withoutExtension: ".png" alone has no extension and ends as
        // octet-stream.
        if (dot > slash + 1) {
            const QString extension = name.mid(dot + 1).toLower();
            for (const auto& [suffix, type] : table) {
                if (extension == QLatin1String(suffix)) return QString::fromLatin1(type);
            }
        }
    }
    return QStringLiteral("application/octet-stream");
}

std::vector<platform::WebContentPart> mailParts(const keshmail::KeshMail& mail) {
    std::vector<platform::WebContentPart> parts;
    if (!mail.attachments) return parts;
    for (const keshmail::KeshMailAttachment& attachment : *mail.attachments) {
        // An attachment without data is listed too; leaving it out would shift each later part
        // away from the address inlineMailAttachments gave it.
        parts.push_back(platform::WebContentPart{attachment.data, mimeType(attachment)});
    }
    return parts;
}

QString injectMailStyle(const QString& html) {
    // The plain tag is tried first, then a head with attributes, then a body without a head, and
    // last a bare fragment that needs the whole frame.
    if (html.contains(QLatin1String("<head>"), Qt::CaseInsensitive)) {
        QString result = html;
        return result.replace(QLatin1String("<head>"), QStringLiteral("<head>") + kStyleBlock, Qt::CaseInsensitive);
    }
    static const QRegularExpression headTag(QStringLiteral("<head[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatch match = headTag.match(html);
    if (match.hasMatch()) {
        QString result = html;
        // The block goes right behind the tag, ahead of the mail's own styles in that head, so the
        // mail wins where rules weigh the same.
        return result.insert(match.capturedEnd(), kStyleBlock);
    }
    if (html.contains(QLatin1String("<body"), Qt::CaseInsensitive)) {
        QString result = html;
        // Only "<body" is matched, without its ">", so the attributes of the tag survive.
        return result.replace(QLatin1String("<body"), QStringLiteral("<head>") + kStyleBlock + QStringLiteral("</head><body"),
                              Qt::CaseInsensitive);
    }
    return QStringLiteral("<html><head>") + kStyleBlock + QStringLiteral("</head><body>") + html +
           QStringLiteral("</body></html>");
}

QString htmlForPlainText(const QString& text) {
    QString escaped = text;
    // The ampersand must go first; otherwise the "&lt;" made from "<" would become "&amp;lt;" and
    // show as text.
    escaped.replace(u'&', QLatin1String("&amp;"));
    escaped.replace(u'<', QLatin1String("&lt;"));
    escaped.replace(u'>', QLatin1String("&gt;"));
    escaped.replace(u'\n', QLatin1String("<br>\n"));
    return QStringLiteral(
               "<!DOCTYPE html>\n<html><head><meta charset=\"UTF-8\"><style>\n"
               "body { margin: 2em; font-family: -apple-system, Helvetica, Arial, sans-serif; font-size: 14px; "
               "line-height: 1.5; color: #333; white-space: pre-wrap; }\n"
               "</style></head><body>\n") +
           escaped + QStringLiteral("\n</body></html>");
}

}  // namespace vellumo
