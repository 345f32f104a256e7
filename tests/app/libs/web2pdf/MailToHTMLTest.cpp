/*
 * Checks how a parsed mail becomes an HTML page, using hand-built KeshMail values and no converter
 * or network. Most checks are tables of input and exact output, each case run through one
 * function: the rewriting of cid references, the choice of a MIME type, the insertion of the style
 * block and the escaping of plain text. The last test runs htmlForMail, where these steps come
 * together: it picks the body, resolves its references and adds the style.
 */
#include "app/libs/web2pdf/MailToHTML.h"

#include <gtest/gtest.h>

using keshmail::KeshMail;
using keshmail::KeshMailAttachment;
using vellumo::htmlForMail;
using vellumo::htmlForPlainText;
using vellumo::injectMailStyle;
using vellumo::inlineMailAttachments;

namespace {

// The index of an attachment in the mail is appended to this prefix, so the first one is found at
// part/0.
const QString kParts = QStringLiteral("vellumo-web://0b5e/part/");

// With hasData false the data field stays unset, which is different from empty bytes: such an
// attachment has nothing to serve, and references to it are not rewritten.
KeshMailAttachment attachment(std::optional<QString> contentId, std::optional<QString> fileName,
                              std::optional<QString> uti = std::nullopt, bool hasData = true) {
    KeshMailAttachment a;
    if (hasData) a.data = QByteArray("bytes");
    a.contentId = std::move(contentId);
    a.fileName = std::move(fileName);
    a.uti = std::move(uti);
    return a;
}

KeshMail mailWith(std::vector<KeshMailAttachment> attachments, std::optional<QString> html = std::nullopt,
                  std::optional<QString> plain = std::nullopt) {
    KeshMail mail;
    mail.attachments = std::move(attachments);
    mail.bodyHTML = std::move(html);
    mail.bodyPlain = std::move(plain);
    return mail;
}

}  // namespace

// An attachment answers to its content id, its file name and the file name without extension, each
// also in percent-encoded form. The key must be followed by the end of the reference. For part10@x
// the key part1 is followed by 0, so nothing is replaced, and image does not match image2.png for
// the same reason. The number in the new address is the position in the list: with a and b
// attached, cid:b becomes part/1.
TEST(MailToHTML, CidReferencesBecomeTheirPartsAddressWhereTheReferenceEndsWithTheKey) {
    struct Case {
        const char* name;
        std::vector<KeshMailAttachment> attachments;
        QString html;
        QString expected;
    } cases[] = {
        {"content id", {attachment(u"logo@x"_qs, std::nullopt)}, u"<img src=\"cid:logo@x\">"_qs,
         u"<img src=\"vellumo-web://0b5e/part/0\">"_qs},
        {"prefix and id in another case", {attachment(u"Logo@X"_qs, std::nullopt)}, u"<img src='CID:logo@x'>"_qs,
         u"<img src='vellumo-web://0b5e/part/0'>"_qs},
        {"percent-encoded id", {attachment(u"a b@x"_qs, std::nullopt)}, u"<img src=\"cid:a%20b@x\">"_qs,
         u"<img src=\"vellumo-web://0b5e/part/0\">"_qs},
        {"file name", {attachment(std::nullopt, u"photo.jpg"_qs)}, u"<img src=\"cid:photo.jpg\">"_qs,
         u"<img src=\"vellumo-web://0b5e/part/0\">"_qs},
        {"encoded file name", {attachment(std::nullopt, u"my photo.jpg"_qs)}, u"<img src=\"cid:my%20photo.jpg\">"_qs,
         u"<img src=\"vellumo-web://0b5e/part/0\">"_qs},
        {"base name", {attachment(std::nullopt, u"photo.jpg"_qs)}, u"<img src=\"cid:photo\">"_qs,
         u"<img src=\"vellumo-web://0b5e/part/0\">"_qs},
        {"in visible text and CSS", {attachment(u"bg"_qs, std::nullopt)},
         u"<div style=\"background:url(cid:bg);\">cid:bg, cid:bg</div>"_qs,
         u"<div style=\"background:url(vellumo-web://0b5e/part/0);\">vellumo-web://0b5e/part/0, vellumo-web://0b5e/part/0</div>"_qs},
        {"index of the attachment", {attachment(u"a"_qs, std::nullopt), attachment(u"b"_qs, std::nullopt)},
         u"cid:b cid:a"_qs, u"vellumo-web://0b5e/part/1 vellumo-web://0b5e/part/0"_qs},
        {"no data: left alone", {attachment(u"a"_qs, std::nullopt, std::nullopt, false)}, u"<img src=\"cid:a\">"_qs,
         u"<img src=\"cid:a\">"_qs},
        {"a longer id is not taken", {attachment(u"part1"_qs, std::nullopt)}, u"<img src=\"cid:part10@x\">"_qs,
         u"<img src=\"cid:part10@x\">"_qs},
        {"a base name does not take another name", {attachment(std::nullopt, u"image.png"_qs)},
         u"<img src=\"cid:image2.png\"><img src=\"cid:image\">"_qs,
         u"<img src=\"cid:image2.png\"><img src=\"vellumo-web://0b5e/part/0\">"_qs},
        {"the first matching attachment wins",
         {attachment(u"x"_qs, std::nullopt), attachment(std::nullopt, u"x"_qs)}, u"cid:x"_qs,
         u"vellumo-web://0b5e/part/0"_qs},
        {"unknown reference", {attachment(u"a"_qs, std::nullopt)}, u"cid:zzz"_qs, u"cid:zzz"_qs},
        {"ends at every terminator", {attachment(u"k"_qs, std::nullopt)}, u"cid:k<cid:k>cid:k)cid:k;cid:k\tcid:k"_qs,
         u"P<P>P)P;P\tP"_qs.replace(u"P"_qs, u"vellumo-web://0b5e/part/0"_qs)},
    };
    for (Case& c : cases) {
        EXPECT_EQ(inlineMailAttachments(c.html, mailWith(c.attachments), kParts), c.expected) << c.name;
    }
    // A mail without attachments leaves the text as it was.
    EXPECT_EQ(inlineMailAttachments(u"cid:a"_qs, KeshMail(), kParts), u"cid:a"_qs);
}

// A declared type wins over the extension and is put in lower case, so image/png stays even for
// x.jpg. An unknown type or octet-stream gives way to the extension, whose case does not matter:
// scan.JPG becomes image/jpeg. When neither helps, the result is application/octet-stream.
TEST(MailToHTML, MimeTypeFromTheDeclaredTypeElseTheExtension) {
    struct Case {
        std::optional<QString> uti;
        std::optional<QString> fileName;
        const char* expected;
    } cases[] = {
        {u"image/png"_qs, u"x.jpg"_qs, "image/png"},
        {u"IMAGE/GIF"_qs, std::nullopt, "image/gif"},
        {u"application/octet-stream"_qs, u"scan.JPG"_qs, "image/jpeg"},  // octet-stream counts as no type
        {u"application/octet-stream"_qs, std::nullopt, "application/octet-stream"},
        {u"x-unknown/whatever"_qs, u"a.png"_qs, "image/png"},
        {std::nullopt, u"photo.JPG"_qs, "image/jpeg"},
        {std::nullopt, u"a.jpeg"_qs, "image/jpeg"},
        {std::nullopt, u"a.gif"_qs, "image/gif"},
        {std::nullopt, u"a.webp"_qs, "image/webp"},
        {std::nullopt, u"a.svg"_qs, "image/svg+xml"},
        {std::nullopt, u"a.bmp"_qs, "image/bmp"},
        {std::nullopt, u"a.tif"_qs, "image/tiff"},
        {std::nullopt, u"a.tiff"_qs, "image/tiff"},
        {std::nullopt, u"a.pdf"_qs, "application/pdf"},
        {std::nullopt, u"a.docx"_qs, "application/octet-stream"},
        {std::nullopt, u"noextension"_qs, "application/octet-stream"},
        {std::nullopt, std::nullopt, "application/octet-stream"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vellumo::mimeType(attachment(std::nullopt, c.fileName, c.uti)), QString::fromLatin1(c.expected))
            << (c.uti ? c.uti->toStdString() : "-") << " " << (c.fileName ? c.fileName->toStdString() : "-");
    }
}

TEST(MailToHTML, TheStyleBlockGoesIntoTheHeadOrMakesOne) {
    // An empty page is enough to get the style block as the code writes it. The cases below reuse
    // that text, so the CSS is spelled out only in the list of rules.
    const QString style = injectMailStyle(QString());
    ASSERT_TRUE(style.contains(u"<style>"_qs));
    // The 8 is the length of the closing style tag, so the piece taken runs from the opening tag
    // through the end of the closing one.
    const QString block = style.mid(style.indexOf(u"<style>"_qs), style.indexOf(u"</style>"_qs) + 8 - style.indexOf(u"<style>"_qs));
    // The rules, in order.
    qsizetype at = 0;
    for (const char* rule : {"body { margin: 2em; font-family: -apple-system, Helvetica, Arial, sans-serif; font-size: 14px; "
                             "line-height: 1.5; color: #333; }",
                             "img { max-width: 100%; height: auto; }", "table { border-collapse: collapse; }",
                             "pre, code { font-family: Menlo, Monaco, monospace; font-size: 12px; }",
                             "*[style*=\"linear-gradient\"] { background-image: none !important; }"}) {
        qsizetype found = block.indexOf(QString::fromUtf8(rule), at);
        // Each search starts where the previous rule was found, so a rule out of order is missed.
        // indexOf then gives -1, which is not greater than at - 1 even while at is still 0.
        EXPECT_GT(found, at - 1) << rule;
        at = found;
    }
    // A capital S in the expected text marks the place of the block. In the header case Stop is
    // therefore the block followed by the word top. An opening head or body tag is written back in
    // lower case when matched without attributes, while closing tags keep their case.
    struct Case {
        const char* name;
        QString html;
        QString expected;
    } cases[] = {
        {"plain head, every one, lower case", u"<HEAD><title>t</title></HEAD><head>"_qs,
         u"<head>S<title>t</title></HEAD><head>S"_qs},
        {"head with attributes", u"<html><head lang=\"de\"><title>t</title>"_qs,
         u"<html><head lang=\"de\">S<title>t</title>"_qs},
        {"header element taken by the pattern", u"<header class=x>top</header>"_qs, u"<header class=x>Stop</header>"_qs},
        {"body without head", u"<BODY>a</BODY><body>b"_qs, u"<head>S</head><body>a</BODY><head>S</head><body>b"_qs},
        {"fragment", u"<p>hi</p>"_qs, u"<html><head>S</head><body><p>hi</p></body></html>"_qs},
    };
    for (Case& c : cases) {
        // QString::replace changes the string in place, which is why the loop takes its cases by
        // non-const reference.
        EXPECT_EQ(injectMailStyle(c.html), c.expected.replace(u"S"_qs, block)) << c.name;
    }
}

// The ampersand and both angle brackets are escaped, while double quotes stay as they are, since
// the text goes between tags and not into an attribute. The line feed is kept after the break tag.
TEST(MailToHTML, PlainTextIsEscapedAndEveryLineFeedCarriesABreak) {
    const QString page = htmlForPlainText(u"a < b & c > d \"q\"\nsecond"_qs);
    EXPECT_TRUE(page.startsWith(u"<!DOCTYPE html>"_qs));
    EXPECT_TRUE(page.contains(u"<meta charset=\"UTF-8\">"_qs));
    EXPECT_TRUE(page.contains(u"white-space: pre-wrap;"_qs));
    EXPECT_TRUE(page.contains(u"<body>\na &lt; b &amp; c &gt; d \"q\"<br>\nsecond\n</body></html>"_qs));
}

// An empty HTML body counts as missing, so the plain text is used. If that is empty too, there is
// no page at all, and the caller gets no value instead of a blank document.
TEST(MailToHTML, TheHTMLBodyFirstThenThePlainTextThenNothing) {
    struct Case {
        const char* name;
        std::optional<QString> html;
        std::optional<QString> plain;
        const char* contains;  // nullptr: no page
    } cases[] = {
        {"HTML body", u"<p>html cid:a</p>"_qs, u"plain"_qs, "<p>html vellumo-web://0b5e/part/0</p>"},
        {"empty HTML falls through", u""_qs, u"plain & simple"_qs, "plain &amp; simple"},
        {"plain only", std::nullopt, u"only plain"_qs, "only plain"},
        {"both empty", u""_qs, u""_qs, nullptr},
        {"neither", std::nullopt, std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        // Every case carries an attachment with the id a, so the HTML case also proves that
        // references are resolved on the way through htmlForMail.
        std::optional<QString> page = htmlForMail(mailWith({attachment(u"a"_qs, std::nullopt)}, c.html, c.plain), kParts);
        ASSERT_EQ(page.has_value(), c.contains != nullptr) << c.name;
        if (page) {
            EXPECT_TRUE(page->contains(QString::fromUtf8(c.contains))) << c.name;
            // Both kinds of page must carry a style block, the one from HTML as well as the one
            // built from plain text.
            EXPECT_TRUE(page->contains(u"<style>"_qs)) << c.name;
        }
    }
}
