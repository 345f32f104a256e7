/*
 * Checks the conversion of PDF bytes to PDF/A through PDFAConverter, with PDFs built in memory and
 * real or fake Ghostscript programs. A typical test builds a source, calls convert, and then reads
 * the result back through independent readers such as qpdf, the poppler tools, QtPdf and an XML
 * parser. Failure shows as an empty optional with the reason in the error string, while
 * checkConformance and checkTextKept return an empty string for success. The date functions, the
 * PostScript definition and the text check are also tested by themselves, without a conversion.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <map>
#include <set>

#include "kits/vellumokit/pdfa/PDFAConverter.h"
#include "kits/vellumokit/ScanFixture.h"
#include "kits/vellumokit/PdfFixtures.h"

using namespace vellumokit;

namespace {

// A nasty title: PostScript delimiters, a backslash and non-ASCII letters.
const std::string kTitle = "Bericht (Ä) ) /Title (x) /DOCINFO pdfmark \\ façade";

// Two text pages in Helvetica (not embedded), a small image, document
// information and a piece dictionary on the second page.
std::string sourcePdf() {
    const std::string base = fixtures::makePdf({{fixtures::scanImage(30), fixtures::Encoding::DCT, 90, "Invoice number 4711"},
                                                {QImage(), fixtures::Encoding::DCT, 90, "Second page with searchable words"}});
    QPDF pdf;
    // QPDF reads objects from this buffer as they are needed and makes no copy, so base has to
    // live as long as pdf does.
    pdf.processMemoryFile("base", base.data(), base.size());
    auto info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(kTitle));
    info.replaceKey("/Author", QPDFObjectHandle::newUnicodeString("Jürgen Example"));
    info.replaceKey("/Subject", QPDFObjectHandle::newUnicodeString("Quarterly figures"));
    pdf.getTrailer().replaceKey("/Info", info);
    auto page = QPDFPageDocumentHelper(pdf).getAllPages()[1].getObjectHandle();
    page.replaceKey("/PieceInfo", QPDFObjectHandle::parse("<< /VellumoPage << /LastModified (D:20260101120000Z) "
                                                          "/Private (page-meta-json) >> >>"));
    page.replaceKey("/LastModified", QPDFObjectHandle::newString("D:20260101120000Z"));
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// Takes the value from a line of pdfinfo output: from "Title:   Report" and the name Title it
// gives Report. Without such a line the capture is empty and so is the result. The name goes into
// the pattern unescaped, so it must hold no characters special to regular expressions.
std::string field(const std::string& text, const std::string& name) {
    const QRegularExpression pattern(QStringLiteral("^%1:\\s*(.*)$").arg(QString::fromStdString(name)),
                                     QRegularExpression::MultilineOption);
    return pattern.match(QString::fromStdString(text)).captured(1).trimmed().toStdString();
}

// RDF lets a simple property be written as an element or as an attribute. The element form is
// tried first, then name="value" in either kind of quotes; if neither is found the result is
// empty.
std::string xmpValue(const std::string& xmp, const std::string& name) {
    const QString n = QString::fromStdString(name);
    auto match = QRegularExpression(QStringLiteral("<%1>([^<]*)</%1>").arg(n)).match(QString::fromStdString(xmp));
    if (!match.hasMatch())
        match = QRegularExpression(QStringLiteral("%1=[\"']([^\"']*)[\"']").arg(n)).match(QString::fromStdString(xmp));
    return match.captured(1).toStdString();
}

std::string withoutSpace(std::string text) {
    // The parameter is an unsigned char because isspace is undefined for negative values other
    // than EOF, and the bytes of UTF-8 letters would be negative where char is signed.
    std::erase_if(text, [](unsigned char c) { return std::isspace(c); });
    return text;
}

QString fakeGhostscript(const QTemporaryDir& dir, const char* name, const std::string& body) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    fixtures::writeFile(path, "#!/bin/sh\n" + body + "\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

}  // namespace

TEST(PDFAConverter, WritesAConformingPdfAWithItsTextFontsDatesAndPageData) {
    const std::string source = sourcePdf();
    std::string error;
    auto result = PDFAConverter::convert(source, &error);
    ASSERT_TRUE(result.has_value()) << error;

    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf");
    const QString out = dir.filePath("out.pdf");
    ASSERT_TRUE(fixtures::writeFile(in, source));
    ASSERT_TRUE(fixtures::writeFile(out, *result));
    std::string check;
    EXPECT_TRUE(fixtures::qpdfCheck(out, &check)) << check;
    EXPECT_EQ(PDFAConverter::checkConformance(*result), "");

    // OutputIntent, seen in qpdf's plain rewrite of the file.
    const auto root = fixtures::run("qpdf", {"--qdf", "--object-streams=disable", out, "-"}).out;
    // The rewrite without object streams leaves dictionaries as plain text, so a substring search
    // can find these names; inside a compressed object stream they would be hidden from it.
    EXPECT_NE(root.find("/OutputIntents"), std::string::npos);
    EXPECT_NE(root.find("/GTS_PDFA1"), std::string::npos);

    // Dates of Info and XMP agree, read by poppler under TZ=UTC.
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TZ", "UTC");
    const auto info = fixtures::run("pdfinfo", {"-isodates", out}, &environment).out;
    const auto xmp = fixtures::run("pdfinfo", {"-meta", out}, &environment).out;
    EXPECT_TRUE(QRegularExpression(R"(pdfaid:part\s*(=\s*["']2["']|>2<))").match(QString::fromStdString(xmp)).hasMatch())
        << xmp;
    for (auto [infoName, xmpName] : {std::pair{"CreationDate", "xmp:CreateDate"}, std::pair{"ModDate", "xmp:ModifyDate"}}) {
        // Both dates are turned into seconds before they are compared, so a different spelling of
        // the same moment, such as Z against +00:00, does not count as a difference.
        const auto a = PDFAConverter::xmpDateSeconds(field(info, infoName));
        const auto b = PDFAConverter::xmpDateSeconds(xmpValue(xmp, xmpName));
        ASSERT_TRUE(a.has_value()) << info;
        ASSERT_TRUE(b.has_value()) << xmp;
        EXPECT_EQ(*a, *b) << infoName;
    }
    EXPECT_EQ(field(info, "Title"), kTitle);
    EXPECT_NE(xmp.find("<rdf:li xml:lang='x-default'>" + kTitle + "</rdf:li>"), std::string::npos) << xmp;
    EXPECT_NE(xmp.find("<rdf:li>Jürgen Example</rdf:li>"), std::string::npos) << xmp;
    EXPECT_EQ(field(info, "Author"), "Jürgen Example");
    EXPECT_EQ(field(info, "Subject"), "Quarterly figures");

    // Every font embedded.
    const auto fonts = fixtures::run("pdffonts", {out}).out;
    std::istringstream lines(fonts);
    std::string line;
    int fontLines = 0;
    for (int n = 0; std::getline(lines, line); ++n) {
        // pdffonts prints two header lines before the fonts, so counting starts at the third line.
        if (n < 2 || line.empty()) continue;
        ++fontLines;
        EXPECT_NE(line.find(" yes "), std::string::npos) << line;
    }
    // Without this an empty font list would pass, as the loop would have checked nothing.
    EXPECT_GT(fontLines, 0) << fonts;

    // Text and page data survive.
    EXPECT_EQ(withoutSpace(fixtures::pdfText(out)), withoutSpace(fixtures::pdfText(in)));
    EXPECT_EQ(fixtures::pageCount(out), 2);
    QPDF pdf;
    pdf.processMemoryFile("out", result->data(), result->size());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    ASSERT_EQ(pages.size(), 2u);
    // The first page had no piece dictionary, so one here would mean that the page data went to
    // the wrong page.
    EXPECT_FALSE(pages[0].getObjectHandle().getKey("/PieceInfo").isDictionary());
    auto piece = pages[1].getObjectHandle().getKey("/PieceInfo");
    ASSERT_TRUE(piece.isDictionary());
    EXPECT_EQ(piece.getKey("/VellumoPage").getKey("/Private").getUTF8Value(), "page-meta-json");
}

TEST(PDFAConverter, GhostscriptFailingTimingOutOrLosingTextGivesNoResult) {
    const std::string source = sourcePdf();
    QTemporaryDir dir;
    // Shell text that finds the output path after -sOutputFile= and takes the last argument as the
    // input, then copies input to output. Given -sOutputFile=/t/out.pdf /t/in.pdf it copies
    // /t/in.pdf to /t/out.pdf; the exit code is added by the cases.
    const std::string copyInput =
        "for a in \"$@\"; do case \"$a\" in -sOutputFile=*) out=\"${a#-sOutputFile=}\";; esac; last=\"$a\"; done\n"
        "cp \"$last\" \"$out\"\n";
    struct Case {
        const char* name;
        QString program;
        int limitMs;
        const char* reason;
    };
    // The first copy is complete, yet the exit code alone has to reject it. exec puts sleep in the
    // shell's place, so stopping the process also stops the 30 second wait, here after 500 ms. The
    // plain copy exits with 0 but has no output intent, and the textless one runs the real gs with
    // a switch that removes text.
    const Case cases[] = {
        {"writes a file but fails", fakeGhostscript(dir, "fail", copyInput + "exit 1"), 0, "exit code 1"},
        {"runs too long", fakeGhostscript(dir, "slow", "exec sleep 30"), 500, "time limit"},
        {"succeeds without PDF/A", fakeGhostscript(dir, "plain", copyInput + "exit 0"), 0, "OutputIntent"},
        {"drops the text", fakeGhostscript(dir, "textless", "exec gs -dFILTERTEXT \"$@\""), 0, "text of page 1"},
        {"is missing", dir.filePath("no-such-gs"), 0, "cannot be started"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PDFAConverter::Options options;
        options.ghostscript = c.program.toStdString();
        options.timeLimit = std::chrono::milliseconds(c.limitMs);
        std::string error;
        EXPECT_FALSE(PDFAConverter::convert(source, options, &error).has_value());
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(PDFAConverter, BadInputIsAnErrorWithAReason) {
    // The second input has a PDF header but breaks off inside its first object, so a look at the
    // header alone would not be enough to refuse it.
    for (auto [input, reason] : {std::pair<std::string, const char*>{"no pdf at all", "damaged"},
                                 std::pair<std::string, const char*>{"%PDF-1.4\n1 0 obj <<", "damaged"}}) {
        std::string error;
        EXPECT_FALSE(PDFAConverter::convert(input, &error).has_value());
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    }
}

TEST(PDFAConverter, DatesAndTheDefinitionFile) {
    EXPECT_EQ(PDFAConverter::pdfDateSeconds("D:20260102030405Z"), PDFAConverter::xmpDateSeconds("2026-01-02T03:04:05Z"));
    // An offset is taken off the local time: 04:04:05 at +01'00' is 03:04:05 UTC, and 03:04:05 at
    // -02'30' below is 05:34:05 UTC.
    EXPECT_EQ(PDFAConverter::pdfDateSeconds("D:20260102040405+01'00'"),
              PDFAConverter::xmpDateSeconds("2026-01-02T03:04:05+00:00"));
    EXPECT_EQ(PDFAConverter::pdfDateSeconds("D:20260102030405-02'30'"),
              PDFAConverter::xmpDateSeconds("2026-01-02T05:34:05Z"));
    // Two empty optionals compare equal, so the checks above would also hold if nothing were
    // parsed. These times a second apart can differ only if at least one was read.
    EXPECT_NE(PDFAConverter::pdfDateSeconds("D:20260102030405Z"), PDFAConverter::xmpDateSeconds("2026-01-02T03:04:06Z"));
    EXPECT_EQ(PDFAConverter::pdfDateSeconds("D:20260102030405Z00'00'"), PDFAConverter::pdfDateSeconds("D:20260102030405Z"));
    EXPECT_FALSE(PDFAConverter::pdfDateSeconds("yesterday").has_value());
    EXPECT_FALSE(PDFAConverter::xmpDateSeconds("2026-13-02T03:04:05Z").has_value());
    // Seconds since the epoch, across leap years and centuries; a day past the
    // month's end counts on into the next month.
    const struct {
        // D:2024 leaves out month, day and time and counts as 1 January at midnight. 30 February
        // 2023 becomes 2 March, and 1900 has no leap day, so its 1 March follows 28 February.
        const char* date;
        long long seconds;
    } known[] = {{"D:19700101000000Z", 0},           {"D:20000229120000Z", 951825600},
                 {"D:19000301000000Z", -2203891200}, {"D:20380119031408Z", 2147483648LL},
                 {"D:20230230000000Z", 1677715200},  {"D:2024", 1704067200}};
    for (const auto& k : known) EXPECT_EQ(PDFAConverter::pdfDateSeconds(k.date), std::optional<long long>(k.seconds)) << k.date;

    // No text of the document reaches the PostScript as a literal string.
    const auto ps = PDFAConverter::pdfaDefinition(kTitle, "A (b)", "S", "/usr/share/color/icc/sRGB.icc");
    // The texts have to go in as hex strings, as the search for /Author < shows, because
    // parentheses and backslashes in them could otherwise end the string early and let the rest
    // run as PostScript.
    EXPECT_EQ(ps.find("façade"), std::string::npos);
    EXPECT_EQ(ps.find("(b)"), std::string::npos);
    EXPECT_NE(ps.find("/Author <"), std::string::npos);
    EXPECT_EQ(ps.find("sRGB.icc"), std::string::npos);
    EXPECT_NE(ps.find("/DOCINFO pdfmark"), std::string::npos);
}

namespace {

// The XMP of a PDF and the Dublin Core texts in it, read as XML; `wellFormed`
// is false when an XML reader refuses the packet.
struct ReadXmp {
    std::string packet;
    // Stays false as well when the PDF has no metadata stream, as readXmp then returns early with
    // an empty packet.
    bool wellFormed = false;
    std::string error;
    std::map<std::string, std::string> dublinCore;  // "title", "creator", "description"
};

// Follows the catalog's /Metadata to its stream, decodes it and walks the XML, noting in inside
// which Dublin Core element is open. A title element with a list item Report gives
// dublinCore["title"] = "Report"; with several items the last one wins.
ReadXmp readXmp(const std::string& pdfData) {
    ReadXmp read;
    QPDF pdf;
    pdf.processMemoryFile("xmp", pdfData.data(), pdfData.size());
    auto metadata = pdf.getRoot().getKey("/Metadata");
    if (!metadata.isStream()) return read;
    auto buffer = metadata.getStreamData(qpdf_dl_generalized);
    read.packet.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    QXmlStreamReader xml(QByteArray::fromStdString(read.packet));
    std::string inside;
    // atEnd also turns true on a syntax error, so a broken packet ends the loop, and hasError
    // below tells the two endings apart.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.namespaceUri() == QLatin1String("http://purl.org/dc/elements/1.1/")) {
            inside = xml.name().toString().toStdString();
        } else if (xml.isStartElement() && !inside.empty() && xml.name() == QLatin1String("li")) {
            read.dublinCore[inside] = xml.readElementText().toStdString();
        } else if (xml.isEndElement() && xml.name().toString().toStdString() == inside) {
            inside.clear();
        }
    }
    read.wellFormed = !xml.hasError();
    read.error = xml.errorString().toStdString();
    return read;
}

std::string infoText(const std::string& pdfData, const char* key) {
    QPDF pdf;
    pdf.processMemoryFile("info", pdfData.data(), pdfData.size());
    auto value = pdf.getTrailer().getKey("/Info").getKey(key);
    return value.isString() ? value.getUTF8Value() : std::string("(none)");
}

}  // namespace

TEST(PDFAConverter, TextsWithCharactersXmlCannotHoldConvertWithoutThemAndWithTheClaim) {
    using namespace std::string_literals;
    // Info entries as PDF strings (hex, so any byte gets through), and what
    // Info and XMP hold afterwards.
    const struct {
        const char* name;
        std::string title;
        std::string author;
        // Of the control characters below U+0020, XML 1.0 allows only tab, line feed and carriage
        // return, and it also bars U+FFFF. Info has to lose the same characters as the XMP,
        // because the two must agree.
        std::string wantedTitle;
        std::string wantedAuthor;
    } cases[] = {
        {"a title that ends in NUL", "<5265706F727400>", "(Jane Doe)", "Report", "Jane Doe"},
        {"controls amid the texts", "<41014208430B440C451746>", "<4A616E6511446F65>", "ABCDEF", "JaneDoe"},
        {"tab, line feed and carriage return kept", "<6F6E650974776F0A74687265650D>", "(Jane)",
         "one\ttwo\nthree\r", "Jane"},
        {"UTF-16 ending in NUL, with U+FFFF", "<FEFF004200E4001F0072FFFF00000000>", "<FEFF004A00FC0072000700670065006E>",
         "Bär", "Jürgen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray source = testsupport::pdfWithPages(
            {testsupport::pageWithText("Invoice number 4711")},
            "<< /Title " + c.title + " /Author " + c.author + " /Subject <5175617274657200> >>");
        std::string error;
        const auto result = PDFAConverter::convert(source.toStdString(), &error);
        ASSERT_TRUE(result.has_value()) << error;
        EXPECT_EQ(PDFAConverter::checkConformance(*result), "");

        ReadXmp xmp = readXmp(*result);
        EXPECT_TRUE(xmp.wellFormed) << xmp.error << "\n" << xmp.packet;
        EXPECT_TRUE(QRegularExpression(R"(pdfaid:part\s*(=\s*["']2["']|>2<))")
                        .match(QString::fromStdString(xmp.packet))
                        .hasMatch())
            << xmp.packet;
        EXPECT_EQ(infoText(*result, "/Title"), c.wantedTitle);
        EXPECT_EQ(infoText(*result, "/Author"), c.wantedAuthor);
        EXPECT_EQ(infoText(*result, "/Subject"), "Quarter");
        EXPECT_EQ(xmp.dublinCore["title"], c.wantedTitle);
        EXPECT_EQ(xmp.dublinCore["creator"], c.wantedAuthor);
        EXPECT_EQ(xmp.dublinCore["description"], "Quarter");

        // qpdf finds the file sound.
        QTemporaryDir dir;
        const QString out = dir.filePath("out.pdf");
        ASSERT_TRUE(fixtures::writeFile(out, *result));
        std::string check;
        EXPECT_TRUE(fixtures::qpdfCheck(out, &check)) << check;
    }
}

namespace {

// One page of Helvetica text whose font has a Unicode map of the kind named:
// "shifted" maps every code to the next character ("Invoice" reads
// "Jowpjdf"), "garbage" is no CMap at all, "none" leaves the map out and
// names the glyphs through /Differences of codes 1, 2, … only.
std::string pdfWithUnicodeMap(const std::string& kind, const std::string& text) {
    QPDF pdf;
    pdf.emptyPDF();
    auto font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    // The text goes into a literal string unescaped, so it must hold no backslash or unbalanced
    // parenthesis. The last branch replaces this with a hex string.
    std::string shown = "(" + text + ")";
    // The set gives the distinct characters in ascending order, which decides both the number of
    // map entries and the new codes below. "Invoice number 4711" has 15 of them.
    const std::set<unsigned char> codes(text.begin(), text.end());
    if (kind == "shifted") {
        std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Shifted def\n"
                           "1 begincodespacerange <00> <FF> endcodespacerange\n" +
                           std::to_string(codes.size()) + " beginbfchar\n";
        char line[32];
        for (unsigned char c : codes) {
            // I, code 49 in hex, is mapped to 004A, which is J. The page still draws I; only what
            // a reader extracts changes.
            std::snprintf(line, sizeof line, "<%02X> <%04X>\n", c, c + 1);
            cmap += line;
        }
        cmap += "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end\n";
        font.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf, cmap));
    } else if (kind == "garbage") {
        font.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf, "no cmap at all ((( <<"));
    } else {
        static const std::map<unsigned char, std::string> names = {
            {' ', "space"}, {'0', "zero"}, {'1', "one"}, {'4', "four"}, {'7', "seven"}};
        std::string differences = "[1";
        // A letter is its own glyph name, but digits and the space have names of their own, so
        // text with other digits or punctuation needs more entries in names.
        for (unsigned char c : codes) differences += " /" + (names.count(c) ? names.at(c) : std::string(1, char(c)));
        font.replaceKey("/Encoding", QPDFObjectHandle::parse("<< /Type /Encoding /Differences " + differences + "] >>"));
        shown = "<";
        char hex[4];
        for (unsigned char c : text) {
            std::snprintf(hex, sizeof hex, "%02X", int(std::distance(codes.begin(), codes.find(c)) + 1));
            shown += hex;
        }
        shown += ">";
    }
    auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
    auto resources = QPDFObjectHandle::newDictionary();
    auto fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", font);
    resources.replaceKey("/Font", fonts);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "BT /F1 24 Tf 72 700 Td " + shown + " Tj ET"));
    QPDFPageDocumentHelper(pdf).addPage(page, false);
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// The first page's text as QtPdf extracts it, as the converter reads it.
std::string qtPdfText(const QString& path) {
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None || document.pageCount() < 1) return "(unreadable)";
    return document.getAllText(0).text().trimmed().toStdString();
}

}  // namespace

TEST(PDFAConverter, TextThatReadsDifferentlyAfterGhostscriptReEncodedItsFontConverts) {
    const std::string text = "Invoice number 4711";
    // The shifted map misleads extraction although the page looks right. With an unusable map or
    // none, the reader still gets the right text from the encoding or the glyph names.
    const struct {
        const char* kind;
        bool readsDifferently;  // before the conversion, from what the page shows
    } cases[] = {{"shifted", true}, {"garbage", false}, {"none", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string source = pdfWithUnicodeMap(c.kind, text);
        std::string error;
        const auto result = PDFAConverter::convert(source, &error);
        ASSERT_TRUE(result.has_value()) << error;
        EXPECT_EQ(PDFAConverter::checkConformance(*result), "");

        QTemporaryDir dir;
        const QString in = dir.filePath("in.pdf");
        const QString out = dir.filePath("out.pdf");
        ASSERT_TRUE(fixtures::writeFile(in, source));
        ASSERT_TRUE(fixtures::writeFile(out, *result));
        EXPECT_EQ(qtPdfText(in) != text, c.readsDifferently) << qtPdfText(in);
        // This holds for the shifted source too, so the text before and after conversion differs
        // there and convert must still accept it.
        EXPECT_EQ(qtPdfText(out), text);
        EXPECT_EQ(withoutSpace(fixtures::pdfText(out)), withoutSpace(text));
    }
}

TEST(PDFAConverter, TextCheckAsksWhetherTheTextIsStillThere) {
    const std::string words = "Invoice number 4711 for the second quarter";
    // The shifted reading and its plain form have 19 characters each and differ at every position,
    // yet pass. Keeping only the first 19 of 42 characters unchanged fails, as does a page cut
    // down to four.
    const struct {
        const char* name;
        std::vector<std::string> before;
        std::vector<std::string> after;
        const char* problem;  // empty: passes
    } cases[] = {
        {"the same text", {words, ""}, {words, ""}, ""},
        {"the same text in another order and case", {words}, {"QUARTER second the for 4711 number Invoice"}, ""},
        {"read through another map", {"Jowpjdf!ovncfs!5822"}, {"Invoice number 4711"}, ""},
        {"a page that never had text", {"", "  \n"}, {"", "x"}, ""},
        {"a few characters read differently", {words}, {"Invoice nurnber 4711 for the secortd quarter"}, ""},
        {"gone", {words}, {""}, "the text of page 1 can no longer"},
        {"nearly gone", {words}, {"In 4"}, "the text of page 1 can no longer"},
        {"nearly gone, what is left read differently", {words}, {"Xq 9"}, "the text of page 1 can no longer"},
        {"half of it lost, the rest as it was", {words}, {"Invoice number 4711"}, "the text of page 1 can no longer"},
        {"gone on the second page only", {words, words}, {words, "  "}, "the text of page 2 can no longer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string problem = PDFAConverter::checkTextKept(c.before, c.after);
        if (std::string(c.problem).empty()) {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
}
