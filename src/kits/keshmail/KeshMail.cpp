/*
 * Turns the bytes of an e-mail into a KeshMail with at most one HTML body, at most one plain body
 * and a list of attachments. fromData() strips an emlx count line with messageBytes(), lets GMime
 * parse the rest, and has a Reader walk the tree of parts, where each leaf becomes a body or an
 * attachment. Body bytes go through decodeText(), which falls back to other charsets instead of
 * failing. Damage is logged through the Reader, which also receives the parser's warnings, and
 * finish() must come last to report those beyond the limit.
 */
#include "kits/keshmail/KeshMail.h"

#include <gmime/gmime.h>
#include <iconv.h>

#include <QStringDecoder>
#include <cerrno>
#include <mutex>
#include <string>

#include "kits/keshkit/KeshLog.h"

namespace keshmail {
namespace {

keshkit::KeshLog& kitLog() { return keshkit::KeshLog::sharedObject(); }

// g_mime_init is not safe to call twice at once; parsing afterwards is.
void initGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// A hostile message can make the parser complain once per line.
constexpr int kMaxWarnings = 20;

// The Unicode of the bytes 0x80 to 0x9F in Windows-1252; the five undefined
// ones keep their C1 code points, as browsers read them.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Cannot fail: each byte gives one character. 0x80 becomes the euro sign from the table, while
// 0xE9 lies outside the table's range and keeps its value, U+00E9, as in Latin-1.
QString fromWindows1252(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        text.append(byte >= 0x80 && byte <= 0x9F ? QChar(kWindows1252High[byte - 0x80]) : QChar(byte));
    }
    return text;
}

std::optional<QString> validUtf8(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end an error too, instead of holding it back for a
    // next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy object, and converting it to QString does the work. With auto here,
    // hasError() would be asked before anything was decoded.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// GMime's charset names and iconv; none when the charset is unknown or the
// bytes are not text in it.
std::optional<QByteArray> convertToUtf8(const QByteArray& bytes, const QByteArray& charset) {
    iconv_t cd = g_mime_iconv_open("UTF-8", g_mime_charset_iconv_name(charset.constData()));
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // A first guess at the size; E2BIG below enlarges it. The bytes start uninitialized, so the
    // final truncate() to the written count is essential.
    QByteArray out(bytes.size() * 4 + 16, Qt::Uninitialized);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    size_t written = 0;
    bool ok = true;
    for (;;) {
        // Recomputed in each round because resize() may move the buffer; only the offset in
        // written stays valid.
        char* outPointer = out.data() + written;
        size_t outLeft = static_cast<size_t>(out.size()) - written;
        // Empty input goes straight to the call with null input, which succeeds and ends the loop
        // with empty text.
        size_t result = inLeft > 0 ? iconv(cd, &in, &inLeft, &outPointer, &outLeft)
                                   : iconv(cd, nullptr, nullptr, &outPointer, &outLeft);
        // Saved at once, before a later call can change errno.
        int error = errno;
        written = static_cast<size_t>(outPointer - out.data());
        if (result != static_cast<size_t>(-1)) {
            if (inLeft == 0) break;
            continue;
        }
        if (error == E2BIG) {
            // iconv has already advanced in and inLeft past what it converted, so the next round
            // resumes there. For 100 input bytes the buffer grows from 416 to 832.
            out.resize(out.size() * 2);
            continue;
        }
        ok = false;  // an invalid or incomplete sequence: the charset is wrong
        break;
    }
    g_mime_iconv_close(cd);
    if (!ok) return std::nullopt;
    out.truncate(static_cast<qsizetype>(written));
    return out;
}

bool isBase64Letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Whether the encoded text is what its encoder writes; GMime decodes damaged
// text leniently, and the reader should hear of it.
bool wellFormedBase64(const QByteArray& raw) {
    // White space is ignored, and a letter after "=" is an error. "TWE=" passes with three letters
    // and one padding sign; "TWE" fails because 3 is not a multiple of 4, and "TW=E" fails on the
    // order. Empty text passes.
    qsizetype letters = 0;
    qsizetype padding = 0;
    for (char c : raw) {
        if (isSpace(c)) continue;
        if (c == '=') {
            ++padding;
        } else if (isBase64Letter(c) && padding == 0) {
            ++letters;
        } else {
            return false;
        }
    }
    return padding <= 2 && (letters + padding) % 4 == 0;
}

// Only "=" needs checking. "=3D" and "=3d" are both accepted as escapes, "=" before a line end or
// at the end of the data is a soft break, and "=4G" fails.
bool wellFormedQuotedPrintable(const QByteArray& raw) {
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '=') continue;
        if (i + 2 < raw.size() && isHex(raw[i + 1]) && isHex(raw[i + 2])) {
            i += 2;
            continue;
        }
        // A soft line break: "=" and trailing white space before the line's end.
        qsizetype j = i + 1;
        while (j < raw.size() && (raw[j] == ' ' || raw[j] == '\t')) ++j;
        // A carriage return counts as a line end only with a line feed after it.
        if (j == raw.size() || raw[j] == '\n' || (raw[j] == '\r' && j + 1 < raw.size() && raw[j + 1] == '\n')) {
            continue;
        }
        return false;
    }
    return true;
}

QByteArray readStream(GMimeStream* stream) {
    GByteArray* array = g_byte_array_new();
    GMimeStream* out = g_mime_stream_mem_new_with_byte_array(array);
    // The stream must not own the array: otherwise releasing the stream would free the bytes
    // before they are copied. The array is freed by hand afterwards.
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(out), FALSE);
    // Rewound first so that the whole content is read wherever the position was, and again
    // afterwards so that the stream is left at its start for the decoding that follows.
    g_mime_stream_reset(stream);
    g_mime_stream_write_to_stream(stream, out);
    g_mime_stream_reset(stream);
    g_object_unref(out);
    QByteArray bytes(reinterpret_cast<const char*>(array->data), static_cast<qsizetype>(array->len));
    g_byte_array_free(array, TRUE);
    return bytes;
}

// The wrapper undoes the transfer encoding while writing, so these are the part's real bytes; a
// text's charset is left as it was.
QByteArray decodedContent(GMimeDataWrapper* wrapper) {
    GByteArray* array = g_byte_array_new();
    GMimeStream* out = g_mime_stream_mem_new_with_byte_array(array);
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(out), FALSE);
    g_mime_data_wrapper_write_to_stream(wrapper, out);
    g_object_unref(out);
    QByteArray bytes(reinterpret_cast<const char*>(array->data), static_cast<qsizetype>(array->len));
    g_byte_array_free(array, TRUE);
    return bytes;
}

// Treats a null and an empty string alike, so callers can test for a missing name in one way.
std::optional<QString> nonEmpty(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    return QString::fromUtf8(text);
}

std::string describe(GMimeParserWarning code) {
    switch (code) {
    case GMIME_WARN_DUPLICATED_HEADER: return "duplicated header";
    case GMIME_WARN_DUPLICATED_PARAMETER: return "duplicated header parameter";
    case GMIME_WARN_UNENCODED_8BIT_HEADER: return "unencoded 8-bit header";
    case GMIME_WARN_INVALID_CONTENT_TYPE: return "invalid content type";
    case GMIME_WARN_INVALID_RFC2047_HEADER_VALUE: return "invalid RFC 2047 header value";
    case GMIME_WARN_MALFORMED_MULTIPART: return "multipart without parts";
    case GMIME_WARN_TRUNCATED_MESSAGE: return "truncated message";
    case GMIME_WARN_MALFORMED_MESSAGE: return "malformed message";
    case GMIME_CRIT_INVALID_HEADER_NAME: return "invalid header name";
    case GMIME_CRIT_CONFLICTING_HEADER: return "conflicting header";
    case GMIME_CRIT_CONFLICTING_PARAMETER: return "conflicting header parameter";
    case GMIME_CRIT_MULTIPART_WITHOUT_BOUNDARY: return "multipart without boundary";
    case GMIME_WARN_INVALID_PARAMETER: return "invalid header parameter";
    case GMIME_WARN_INVALID_ADDRESS_LIST: return "invalid address list";
    case GMIME_CRIT_NESTING_OVERFLOW: return "parts nested too deeply";
    case GMIME_WARN_PART_WITHOUT_CONTENT: return "part without content";
    case GMIME_CRIT_PART_WITHOUT_HEADERS_OR_CONTENT: return "part without headers or content";
    }
    // Reached for codes that the switch does not list, which are then reported by number.
    return "parser warning " + std::to_string(static_cast<int>(code));
}

// One parse: the message being filled and the warnings met on the way.
class Reader {
public:
    // Counts before comparing, so warnings 1 to 20 are logged and later ones only counted. After
    // 25 warnings, finish() logs "5 more warnings".
    void warn(const std::string& text) {
        if (++warnings_ <= kMaxWarnings) kitLog().warning("KeshMail: " + text);
    }
    void finish() {
        if (warnings_ > kMaxWarnings) {
            kitLog().warning("KeshMail: " + std::to_string(warnings_ - kMaxWarnings) + " more warnings");
        }
    }

    // GMime takes a plain function and a user pointer, so this is static and gets its Reader back
    // through self. A negative offset means that the position is unknown and is left out.
    static void parserWarning(gint64 offset, GMimeParserWarning code, const gchar* item, gpointer self) {
        std::string text = describe(code);
        if (offset >= 0) text += " at byte " + std::to_string(offset);
        if (item != nullptr && *item != '\0') text += std::string(": ") + item;
        static_cast<Reader*>(self)->warn(text);
    }

    // Goes depth first, so attachments keep the message's order. inRelated tells whether the
    // direct parent is a multipart/related, and isRoot whether the object is that parent's first
    // part, the document the others belong to. For a related with HTML and an image, leaf() gets
    // false for the HTML and true for the image.
    void walk(GMimeObject* object, bool inRelated, bool isRoot) {
        if (GMIME_IS_MESSAGE_PART(object)) {
            // A forwarded message stays whole: one attachment of its bytes.
            attachments_.push_back(messageAttachment(GMIME_MESSAGE_PART(object)));
        } else if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(object);
            bool related = g_mime_content_type_is_type(g_mime_object_get_content_type(object), "multipart", "related");
            int count = g_mime_multipart_get_count(multipart);
            for (int i = 0; i < count; ++i) {
                walk(g_mime_multipart_get_part(multipart, i), related, related && i == 0);
            }
        } else if (GMIME_IS_PART(object)) {
            leaf(GMIME_PART(object), inRelated && !isRoot);
        }
    }

    KeshMail mail;
    // Collected apart from mail; fromData() moves both into the result at the end.
    std::vector<KeshMailAttachment> attachments_;

private:
    // Makes the part a body or an attachment. relatedResource only affects the warning about a
    // missing Content-ID, not where the part goes.
    void leaf(GMimePart* part, bool relatedResource) {
        GMimeObject* object = GMIME_OBJECT(part);
        GMimeContentType* type = g_mime_object_get_content_type(object);
        char* mimeType = g_mime_content_type_get_mime_type(type);
        QString uti = QString::fromUtf8(mimeType).toLower();
        // GMime hands this string over to the caller, so it is freed here once copied.
        g_free(mimeType);
        const char* disposition = g_mime_object_get_disposition(object);
        bool markedAttachment = disposition != nullptr && g_ascii_strcasecmp(disposition, "attachment") == 0;

        std::optional<QByteArray> content = contentOf(part, uti);
        bool isHTML = uti == QLatin1String("text/html");
        bool isPlain = uti == QLatin1String("text/plain");
        // The first HTML and the first plain part not marked as attachments become the bodies,
        // even when empty. In a mixed message of text, PDF and text, the second text no longer
        // finds a free slot and is kept as an attachment.
        if (!markedAttachment && ((isHTML && !mail.bodyHTML) || (isPlain && !mail.bodyPlain))) {
            QByteArray charset = g_mime_object_get_content_type_parameter(object, "charset");
            bool repaired = false;
            QString text = KeshMail::decodeText(content.value_or(QByteArray()), charset, &repaired);
            if (repaired) {
                warn("the " + uti.toStdString() + " body is not text in the charset \"" + charset.toStdString() +
                     "\"; read as UTF-8 where valid, else as Windows-1252");
            }
            // Line breaks on the wire are CR LF; as text they are line feeds.
            text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            (isHTML ? mail.bodyHTML : mail.bodyPlain) = text;
            return;
        }

        KeshMailAttachment attachment;
        attachment.data = content;
        // The field holds the lower-cased MIME type, such as "image/png".
        attachment.uti = uti.isEmpty() ? std::nullopt : std::optional<QString>(uti);
        attachment.fileName = nonEmpty(g_mime_part_get_filename(part));
        attachment.contentId = contentId(object);
        // A root document refers to its resources by Content-ID or Content-Location; with neither,
        // nothing can point to this part, yet it is still kept.
        if (relatedResource && !attachment.contentId && g_mime_part_get_content_location(part) == nullptr) {
            warn("a part of a multipart/related (" + uti.toStdString() + ") has no Content-ID");
        }
        attachments_.push_back(std::move(attachment));
    }

    // None means that the part has no content object at all, while present but empty content gives
    // empty bytes. The raw text is read only to check the two encodings that can be damaged; a
    // failed check causes a warning and does not change what is returned.
    std::optional<QByteArray> contentOf(GMimePart* part, const QString& uti) {
        GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
        if (wrapper == nullptr) return std::nullopt;
        GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(wrapper);
        if (encoding == GMIME_CONTENT_ENCODING_BASE64 || encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE) {
            GMimeStream* raw = g_mime_data_wrapper_get_stream(wrapper);
            if (raw != nullptr) {
                QByteArray encoded = readStream(raw);
                if (encoding == GMIME_CONTENT_ENCODING_BASE64 && !wellFormedBase64(encoded)) {
                    warn("bad base-64 in a " + uti.toStdString() + " part; kept what could be decoded");
                } else if (encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE && !wellFormedQuotedPrintable(encoded)) {
                    warn("bad quoted-printable in a " + uti.toStdString() + " part; kept what could be decoded");
                }
            }
        }
        return decodedContent(wrapper);
    }

    // Strips the angle brackets, each if present, so "<logo>" becomes "logo", the form that a cid:
    // link uses. An id with nothing between the brackets counts as none.
    static std::optional<QString> contentId(GMimeObject* object) {
        const char* id = g_mime_object_get_content_id(object);
        if (id == nullptr) return std::nullopt;
        QString text = QString::fromUtf8(id).trimmed();
        if (text.startsWith(u'<')) text.remove(0, 1);
        if (text.endsWith(u'>')) text.chop(1);
        text = text.trimmed();
        if (text.isEmpty()) return std::nullopt;
        return text;
    }

    static KeshMailAttachment messageAttachment(GMimeMessagePart* part) {
        GMimeObject* object = GMIME_OBJECT(part);
        KeshMailAttachment attachment;
        // Without an inner message the attachment is still listed, only with no data.
        if (GMimeMessage* inner = g_mime_message_part_get_message(part)) {
            GByteArray* array = g_byte_array_new();
            GMimeStream* out = g_mime_stream_mem_new_with_byte_array(array);
            g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(out), FALSE);
            // Writes the inner message with its own headers, so the bytes can be read as a message
            // again.
            g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, out);
            g_object_unref(out);
            attachment.data = QByteArray(reinterpret_cast<const char*>(array->data), static_cast<qsizetype>(array->len));
            g_byte_array_free(array, TRUE);
        }
        char* mimeType = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(object));
        attachment.uti = QString::fromUtf8(mimeType).toLower();
        g_free(mimeType);
        // The part is not a GMimePart, so the file name is looked up by hand: first the
        // disposition's filename, then the content type's name.
        attachment.fileName = nonEmpty(g_mime_object_get_content_disposition_parameter(object, "filename"));
        if (!attachment.fileName) attachment.fileName = nonEmpty(g_mime_object_get_content_type_parameter(object, "name"));
        attachment.contentId = contentId(object);
        return attachment;
    }

    int warnings_ = 0;
};

}  // namespace

// An emlx file starts with a line giving the message's length in bytes, and other data may follow
// the message. "5", a line feed and "Hello<plist" give "Hello". Data whose first line is not
// purely digits is returned unchanged.
QByteArray KeshMail::messageBytes(const QByteArray& data) {
    qsizetype lineEnd = data.indexOf('\n');
    if (lineEnd <= 0) return data;
    QByteArray countLine = data.left(lineEnd).trimmed();
    // At most 18 digits always fit in a qint64, so the conversion below cannot overflow.
    if (countLine.isEmpty() || countLine.size() > 18) return data;
    for (char c : countLine) {
        if (c < '0' || c > '9') return data;  // a header line: plain RFC 822
    }
    qint64 count = countLine.toLongLong();
    QByteArray rest = data.mid(lineEnd + 1);
    if (count > rest.size()) {
        kitLog().warning("KeshMail: the emlx count " + std::to_string(count) + " exceeds the " +
                         std::to_string(rest.size()) + " bytes that follow; reading them all");
        return rest;
    }
    return rest.left(count);
}

QString KeshMail::decodeText(const QByteArray& bytes, const QByteArray& charset, bool* wasRepaired) {
    if (wasRepaired != nullptr) *wasRepaired = false;
    if (!charset.trimmed().isEmpty()) {
        // Callers may come here without having gone through fromData(), and the charset lookup
        // needs GMime initialized.
        initGMime();
        if (std::optional<QByteArray> utf8 = convertToUtf8(bytes, charset.trimmed())) {
            return QString::fromUtf8(*utf8);
        }
    }
    std::optional<QString> text = validUtf8(bytes);
    // Without a charset, UTF-8 is the best guess and no repair.
    if (wasRepaired != nullptr) *wasRepaired = !charset.trimmed().isEmpty() || !text;
    // A lone byte 0xE9 is not valid UTF-8 and is read as Windows-1252, which counts as repaired;
    // 0xC3 0xA9 without a charset is valid UTF-8 and does not.
    return text ? *text : fromWindows1252(bytes);
}

std::optional<KeshMail> KeshMail::fromData(const QByteArray& data) {
    initGMime();
    QByteArray bytes = messageBytes(data);
    if (bytes.trimmed().isEmpty()) {
        kitLog().warning("KeshMail: no message data");
        return std::nullopt;
    }
    // Must outlive the parse, because the warning callback below holds its address.
    Reader reader;
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.constData(), static_cast<size_t>(bytes.size()));
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    // The parser holds its own reference to the stream, so ours can go.
    g_object_unref(stream);
    GMimeParserOptions* options = g_mime_parser_options_new();
    g_mime_parser_options_set_warning_callback(options, &Reader::parserWarning, &reader);
    GMimeMessage* message = g_mime_parser_construct_message(parser, options);
    g_object_unref(parser);

    std::optional<KeshMail> result;
    // The parser can build a message even from text that is no mail; having no headers at all is
    // what tells the two apart, and then the result is none.
    if (message == nullptr ||
        g_mime_header_list_get_count(g_mime_object_get_header_list(GMIME_OBJECT(message))) == 0) {
        reader.warn("the data holds no message headers");
    } else {
        if (GMimeObject* body = g_mime_message_get_mime_part(message)) reader.walk(body, false, false);
        // A body of white space alone counts as missing for this warning, but it stays in the
        // result, and the mail is still returned.
        auto empty = [](const std::optional<QString>& body) { return !body || body->trimmed().isEmpty(); };
        if (empty(reader.mail.bodyHTML) && empty(reader.mail.bodyPlain)) reader.warn("the message has no text body");
        result = std::move(reader.mail);
        result->attachments = std::move(reader.attachments_);
    }
    // Frees the whole tree of parts, so it comes after walk(), which has copied everything the
    // result needs.
    if (message != nullptr) g_object_unref(message);
    g_mime_parser_options_free(options);
    reader.finish();
    return result;
}

}  // namespace keshmail
