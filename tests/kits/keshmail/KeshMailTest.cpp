/*
 * Parses stored mail files and messages built line by line, then checks bodies, attachments,
 * charset handling and log output. Sound input must leave the log empty, while damaged input must
 * log a matching warning and still give a message if it has headers. A KitLogCapture therefore has
 * to exist before the parse it observes. expectFixtureMessage holds the expectations for the
 * stored message, whichever wrapping it came in. The final test repeats the parse on several
 * threads at once.
 */
#include "kits/keshmail/KeshMail.h"

#include <gtest/gtest.h>

#include <QFile>
#include <functional>
#include <thread>

#include "kits/keshmail/KitLogCapture.h"

using keshmail::KeshMail;
using keshmail::KeshMailAttachment;

namespace {

// ASSERT cannot be used in a function that returns a value, so a file that does not open is
// reported by name and the test goes on with empty bytes.
QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(VELLUMO_TEST_SOURCE_DIR "/fixtures/mail/") + QString::fromUtf8(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Makes an absent value print and compare differently from an empty string, so a missing field
// cannot pass as an empty one.
std::string text(const std::optional<QString>& value) { return value ? value->toStdString() : "<none>"; }

// A failed ASSERT leaves this helper alone, and the calling test continues after it. The
// attachments are expected in a fixed order, the inline image first and the PDF second.
void expectFixtureMessage(const std::optional<KeshMail>& mail) {
    ASSERT_TRUE(mail.has_value());
    EXPECT_EQ(text(mail->bodyPlain), "Grüße aus Köln\n\nQuarterly figures attached, café crème.\n");
    ASSERT_TRUE(mail->bodyHTML.has_value());
    EXPECT_TRUE(mail->bodyHTML->contains(QStringLiteral("<h1>Grüße aus Köln</h1>")));
    EXPECT_TRUE(mail->bodyHTML->contains(QStringLiteral("café crème")));
    EXPECT_TRUE(mail->bodyHTML->contains(QStringLiteral("src=\"cid:logo.7f3a@vellumo.test\"")));

    ASSERT_TRUE(mail->attachments.has_value());
    ASSERT_EQ(mail->attachments->size(), 2u);
    const KeshMailAttachment& image = mail->attachments->at(0);
    EXPECT_EQ(image.data, fixture("inline.png"));
    // The id is expected without angle brackets, in the form the HTML uses after "cid:", so the
    // two can be matched directly.
    EXPECT_EQ(text(image.contentId), "logo.7f3a@vellumo.test");
    EXPECT_EQ(text(image.fileName), "logo.png");
    EXPECT_EQ(text(image.uti), "image/png");
    const KeshMailAttachment& pdf = mail->attachments->at(1);
    EXPECT_EQ(pdf.data, fixture("attachment.pdf"));
    EXPECT_FALSE(pdf.contentId.has_value());
    EXPECT_EQ(text(pdf.fileName), "Rechnung März.pdf");  // RFC 2231 from the disposition
    EXPECT_EQ(text(pdf.uti), "application/pdf");
}

}  // namespace

// The parameter is the file name of the fixture, so both formats run through the same
// expectations.
class KeshMailFixtureFile : public ::testing::TestWithParam<const char*> {};

TEST_P(KeshMailFixtureFile, GivesBothBodiesAndTheAttachmentsAsTheirSources) {
    keshmailtest::KitLogCapture log;
    expectFixtureMessage(KeshMail::fromData(fixture(GetParam())));
    // The streamed front() is evaluated only when the check fails, and then the list has at least
    // one entry.
    EXPECT_TRUE(log.messages().empty()) << log.messages().front();
}

// Skips the eight characters of "message." and leaves "eml" or "emlx", because test names may not
// contain a dot.
INSTANTIATE_TEST_SUITE_P(EmlAndEmlx, KeshMailFixtureFile, ::testing::Values("message.eml", "message.emlx"),
                         [](const auto& info) { return std::string(info.param).substr(8); });

// An emlx file starts with a line holding the byte count of the message, and further data may
// follow the message. A count of 10 gives the first ten bytes. A count 100 too large gives
// everything after the count line, plus a warning. Data without a count line comes back unchanged.
TEST(KeshMail, AnEmlxCountThatTheRestDoesNotCoverReadsEverythingAfterItWithAWarning) {
    QByteArray eml = fixture("message.eml");
    struct Case {
        const char* name;
        QByteArray data;
        QByteArray expected;
        bool warns;
    } cases[] = {
        {"exact count", QByteArray::number(eml.size()) + "\n" + eml + "<plist/>", eml, false},
        {"count with CR LF", QByteArray::number(eml.size()) + "\r\n" + eml, eml, false},
        {"shorter count", "10\n" + eml, eml.left(10), false},
        {"count too large", QByteArray::number(eml.size() + 100) + "\n" + eml, eml, true},
        {"no count line", eml, eml, false},
    };
    for (const Case& c : cases) {
        // A new capture for each row, so a warning from one row cannot satisfy or spoil the next.
        keshmailtest::KitLogCapture log;
        EXPECT_EQ(KeshMail::messageBytes(c.data), c.expected) << c.name;
        EXPECT_EQ(log.contains("emlx count"), c.warns) << c.name;
    }
    keshmailtest::KitLogCapture log;
    // The inflated count still leaves the complete message in place, so all the fixture's
    // expectations must hold despite the warning.
    expectFixtureMessage(KeshMail::fromData(QByteArray::number(eml.size() + 100) + "\n" + eml));
    EXPECT_TRUE(log.contains("exceeds"));
}

// The declared charset is used if the bytes fit it, then UTF-8 if they are valid, then
// Windows-1252. Byte 0x93 cannot start a UTF-8 character, so the quoted text declared as UTF-8
// falls through to curly quotes and counts as repaired. Byte 0x81 has no meaning in Windows-1252
// and is kept as U+0081. Valid UTF-8 without a declared charset is not a repair.
TEST(KeshMail, TextInAnUnknownOrWrongCharsetIsReadAsUtf8WhereValidElseAsWindows1252) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QByteArray charset;
        QString expected;
        bool repaired;
    } cases[] = {
        {"ISO-8859-1 by GMime", "caf\xe9", "ISO-8859-1", QStringLiteral("café"), false},
        {"Windows-1252 by GMime", "\x93quoted\x94", "windows-1252", QStringLiteral("“quoted”"), false},
        {"UTF-8 as declared", "caf\xc3\xa9", "utf-8", QStringLiteral("café"), false},
        {"unknown charset, UTF-8 bytes", "caf\xc3\xa9", "x-unknown-42", QStringLiteral("café"), true},
        {"unknown charset, other bytes", "caf\xe9 \x80", "x-unknown-42", QStringLiteral("café €"), true},
        {"declared UTF-8, Windows-1252 bytes", "\x93quoted\x94", "utf-8", QStringLiteral("“quoted”"), true},
        {"declared ASCII, UTF-8 bytes", "na\xc3\xafve", "us-ascii", QStringLiteral("naïve"), true},
        {"no charset, UTF-8 bytes", "na\xc3\xafve", "", QStringLiteral("naïve"), false},
        {"undefined Windows-1252 byte kept", "a\x81z", "", QStringLiteral("a\u0081z"), true},
    };
    for (const Case& c : cases) {
        // Starts as false for each row, so an earlier repair cannot show up in a later one.
        bool repaired = false;
        EXPECT_EQ(KeshMail::decodeText(c.bytes, c.charset, &repaired), c.expected) << c.name;
        EXPECT_EQ(repaired, c.repaired) << c.name;
    }
}

namespace {

// Each line gets a CR LF, the last one too. An empty string thus gives the blank line that
// separates headers from body.
QByteArray message(std::initializer_list<const char*> lines) {
    QByteArray bytes;
    for (const char* line : lines) bytes += QByteArray(line) + "\r\n";
    return bytes;
}

// Ends without a blank line, so a case can append more headers, such as its Content-Type, before
// the body begins.
const QByteArray kHeaders = message({"From: a@vellumo.test", "Subject: test", "MIME-Version: 1.0"});

}  // namespace

TEST(KeshMail, BadInputWarnsKeepsWhatWasReadAndNeverCrashes) {
    QByteArray binary;
    // Since 7919 is odd, 256 steps in a row produce every byte value once. The 4096 bytes hold
    // each value 16 times and are the same on every run.
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) % 256);
    // Cases without a message have an empty check. In the unknown charset case, the lone \xe9
    // makes the whole text invalid as UTF-8, so all of it is read as Windows-1252 and even the
    // valid pair \xc3\xa9 turns into two characters.
    struct Case {
        const char* name;
        QByteArray data;
        bool hasMessage;
        const char* warning;
        std::function<void(const KeshMail&)> check;
    } cases[] = {
        {"empty file", QByteArray(), false, "no message data", {}},
        {"white space only", "\r\n  \r\n", false, "no message data", {}},
        {"binary file", binary, false, "no message headers", {}},
        {"headers only", kHeaders, true, "no text body",
         [](const KeshMail& mail) {
             // Accepts an absent body as well as an empty one, since headers alone may lead to
             // either.
             EXPECT_FALSE(mail.bodyHTML && !mail.bodyHTML->isEmpty());
             EXPECT_FALSE(mail.bodyPlain && !mail.bodyPlain->isEmpty());
         }},
        {"truncated multipart",
         kHeaders + message({"Content-Type: multipart/mixed; boundary=\"b\"", "", "--b",
                             "Content-Type: text/plain; charset=utf-8", "", "first line", "second li"}),
         true, "truncated",
         [](const KeshMail& mail) { EXPECT_TRUE(mail.bodyPlain->startsWith(QStringLiteral("first line\nsecond li"))); }},
        {"bad base-64",
         kHeaders + message({"Content-Type: multipart/mixed; boundary=\"b\"", "", "--b", "Content-Type: text/plain", "",
                             "body", "--b", "Content-Type: image/png", "Content-Transfer-Encoding: base64",
                             "Content-Disposition: attachment; filename=x.png", "", "iVBO!!!Rw0K*Gg", "--b--"}),
         true, "bad base-64",
         [](const KeshMail& mail) {
             ASSERT_EQ(mail.attachments->size(), 1u);
             // Requires that data is present but not which bytes, as the stray characters in the
             // base-64 text leave the result open.
             EXPECT_TRUE(mail.attachments->at(0).data.has_value());
             EXPECT_EQ(text(mail.attachments->at(0).fileName), "x.png");
         }},
        {"bad quoted-printable",
         kHeaders + message({"Content-Type: text/plain; charset=iso-8859-1", "Content-Transfer-Encoding: quoted-printable",
                             "", "caf=E9 =ZZ end"}),
         true, "bad quoted-printable",
         [](const KeshMail& mail) {
             // =E9 is é in ISO-8859-1. =ZZ is no hex pair, and its output is left open, but the
             // text after it must survive.
             EXPECT_TRUE(mail.bodyPlain->startsWith(QStringLiteral("café ")));
             EXPECT_TRUE(mail.bodyPlain->contains(QStringLiteral("end")));
         }},
        {"unknown charset",
         kHeaders + message({"Content-Type: text/html; charset=x-unknown-42", "", "<p>caf\xc3\xa9 \xe9t\xe9</p>"}), true,
         "x-unknown-42",
         [](const KeshMail& mail) { EXPECT_EQ(text(mail.bodyHTML), "<p>caf\xc3\x83\xc2\xa9 \xc3\xa9t\xc3\xa9</p>\n"); }},
        {"missing Content-ID",
         kHeaders + message({"Content-Type: multipart/related; boundary=\"r\"", "", "--r",
                             "Content-Type: text/html; charset=utf-8", "", "<img src=\"cid:a\">", "--r",
                             "Content-Type: image/gif", "Content-Transfer-Encoding: base64", "",
                             "R0lGODlhAQABAAAAACw=", "--r--"}),
         true, "no Content-ID",
         [](const KeshMail& mail) {
             ASSERT_EQ(mail.attachments->size(), 1u);
             // The image stays in the list although the HTML's "cid:a" cannot be matched to it.
             // The missing id shows here and in the log.
             EXPECT_FALSE(mail.attachments->at(0).contentId.has_value());
             EXPECT_EQ(text(mail.attachments->at(0).uti), "image/gif");
         }},
        {"attachment only",
         kHeaders + message({"Content-Type: application/pdf", "Content-Transfer-Encoding: base64",
                             "Content-Disposition: attachment; filename=\"a.pdf\"", "", "JVBERi0xLjQK"}),
         true, "no text body",
         [](const KeshMail& mail) {
             ASSERT_EQ(mail.attachments->size(), 1u);
             // The twelve base-64 characters decode to these nine bytes, line feed included.
             EXPECT_EQ(mail.attachments->at(0).data, QByteArray("%PDF-1.4\n"));
         }},
    };
    for (const Case& c : cases) {
        // The check functions do not know which case they belong to, so the trace adds its name to
        // their failures.
        SCOPED_TRACE(c.name);
        keshmailtest::KitLogCapture log;
        std::optional<KeshMail> mail = KeshMail::fromData(c.data);
        EXPECT_EQ(mail.has_value(), c.hasMessage);
        EXPECT_TRUE(log.contains(c.warning)) << (log.messages().empty() ? "no warning" : log.messages().front());
        // Calling an empty std::function throws, so rows without a check are skipped. An ASSERT
        // inside a check ends that function, and the loop goes on.
        if (mail && c.check) c.check(*mail);
    }
}

// The outer multipart has five parts: the first is the plain body and the other four become
// attachments. The forwarded message counts as a single attachment, so its inner text does not
// replace the body and inner.png gets no entry of its own.
TEST(KeshMail, PartsAndTheirNames) {
    QByteArray forwarded = kHeaders + message({
        "Content-Type: multipart/mixed; boundary=\"m\"", "", "--m", "Content-Type: text/plain; charset=utf-8", "",
        "see below", "--m", "Content-Type: message/rfc822", "Content-Disposition: inline", "",
        "From: c@vellumo.test", "Subject: inner", "Content-Type: multipart/mixed; boundary=\"i\"", "", "--i",
        "Content-Type: text/plain", "", "inner body", "--i", "Content-Type: image/png; name=inner.png", "",
        "PNGDATA", "--i--", "", "--m",
        // A second plain part not marked as an attachment is an attachment all the same.
        "Content-Type: text/plain; charset=utf-8", "", "footer", "--m",
        "Content-Type: application/octet-stream; name=\"=?utf-8?B?w6R0emVuZC5iaW4=?=\"", "Content-ID: <  x1@y  >", "",
        "bytes", "--m", "Content-Type: text/html; charset=utf-8", "Content-Disposition: attachment; filename=page.html",
        "", "<p>attached page</p>", "--m--"});
    keshmailtest::KitLogCapture log;
    std::optional<KeshMail> mail = KeshMail::fromData(forwarded);
    ASSERT_TRUE(mail.has_value());
    // No line break at the end, because in MIME the break before a boundary line belongs to the
    // boundary.
    EXPECT_EQ(text(mail->bodyPlain), "see below");
    EXPECT_FALSE(mail->bodyHTML.has_value());  // the HTML part is marked as an attachment
    ASSERT_EQ(mail->attachments->size(), 4u);
    const auto& list = *mail->attachments;
    EXPECT_EQ(text(list[0].uti), "message/rfc822");
    EXPECT_TRUE(list[0].data->contains("Subject: inner"));
    EXPECT_TRUE(list[0].data->contains("PNGDATA"));
    EXPECT_EQ(text(list[1].uti), "text/plain");
    EXPECT_EQ(list[1].data, QByteArray("footer"));
    EXPECT_EQ(text(list[2].fileName), "ätzend.bin");  // RFC 2047 in the type's name
    // The header holds "<  x1@y  >", so both the brackets and the spaces inside them are removed.
    EXPECT_EQ(text(list[2].contentId), "x1@y");
    EXPECT_EQ(text(list[3].fileName), "page.html");
    EXPECT_EQ(list[3].data, QByteArray("<p>attached page</p>"));
}

TEST(KeshMail, ParsersOnSeveralThreadsAtOnceGetTheSameMessage) {
    QByteArray eml = fixture("message.eml");
    QByteArray emlx = fixture("message.emlx");
    std::vector<std::thread> threads;
    // Atomic, as all eight threads increment it. They count successes and leave the comparison to
    // the main thread.
    std::atomic<int> good{0};
    for (int t = 0; t < 8; ++t) {
        // t is captured by value, because the loop changes it while the threads run. The rest is
        // shared by reference and lives until the joins below. Even threads parse the eml, odd
        // ones the emlx.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                std::optional<KeshMail> mail = KeshMail::fromData(t % 2 == 0 ? eml : emlx);
                if (mail && mail->attachments && mail->attachments->size() == 2 &&
                    mail->attachments->at(1).fileName == QStringLiteral("Rechnung März.pdf") &&
                    mail->bodyHTML && mail->bodyHTML->contains(QStringLiteral("Köln"))) {
                    ++good;
                }
            }
        });
    }
    // All threads must end before the total is read and before the buffers they refer to go out of
    // scope.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(good.load(), 8 * 25);
}
