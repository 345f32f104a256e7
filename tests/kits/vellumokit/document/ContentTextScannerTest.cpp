/*
 * Compares the text scanner with qpdf's own parser over one table of content streams. The first
 * test scans the raw streams directly; the second wraps the table in a PDF with one page per
 * entry, opens it and compares the page flags. The scanner may also answer that it cannot decide,
 * and only its definite answers are held against the parser.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <string>
#include <vector>

#include "kits/vellumokit/document/ContentTextScanner.h"
#include "kits/vellumokit/document/QpdfSupport.h"
#include "kits/vellumokit/document/ZedodAZADocumentManager.h"
#include "support/PdfFixtures.h"

using namespace vellumokit;

namespace {

// `content` is a std::string because an entry may contain a NUL byte. `text` is the hand-written
// answer, which the page flag test checks in addition to the parser's.
struct Case {
    const char* name;
    std::string content;
    bool text;
};

// Content streams with and without text, and the places where a text
// operator's name appears without being one.
std::vector<Case> cases() {
    // The entry with the NUL passes its length, 12, explicitly. Built from the literal alone, the
    // string would stop after "BT (x)" and lose its Tj.
    return {
        {"show", "BT /F1 12 Tf 72 700 Td (Page 1) Tj ET", true},
        {"show array", "BT /F1 12 Tf [(A) -120 (B)] TJ ET", true},
        {"next line and show", "BT /F1 12 Tf 14 TL (a) ' ET", true},
        {"spacing and show", "BT /F1 12 Tf 1 2 (a) \" ET", true},
        {"operators without spaces", "BT/F1 12 Tf(x)Tj ET", true},
        {"hex string", "BT /F1 12 Tf <48 65 6C6c> Tj ET", true},
        {"shapes only", "q 0 g 36 36 100 20 re f Q", false},
        {"empty", "", false},
        {"operator name in a string", "q (Tj TJ ' \") pop Q", false},
        {"nested and escaped parentheses", "q (a (Tj) \\) Tj) pop Q", false},
        {"operator name as a name", "/Tj gs /TJ cs", false},
        {"operator name in a comment", "q % (x) Tj\n Q", false},
        {"comment ends at a carriage return", "q %comment\r(x) Tj", true},
        {"operator name inside an array", "[ (x) Tj ] pop", false},
        {"operator name inside a dictionary", "/Span << /Tj TJ /A [ ' ] >> BDC EMC", false},
        {"marked content around text", "/Span << /ActualText (Tj) >> BDC BT (x) Tj ET EMC", true},
        {"text after a dictionary", "/P << /MCID 0 >> BDC EMC BT (x) Tj ET", true},
        {"longer words", "Tjx TJ2 '' \"\" T j", false},
        {"inline image before text", "q BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI Q BT (x) Tj ET", true},
        {"inline image without text", "q BI /W 4 /H 1 /BPC 8 /CS /G ID Tj ( EI Q", false},
        {"stray closing parenthesis", "q ) Q (x) Tj", true},
        {"unclosed string", "q (x Tj", false},
        {"unclosed array", "[ (x) Tj", false},
        {"NUL between operands", std::string("BT (x)\0Tj ET", 12), true},
        {"braces", "{ (x) } Tj", true},
    };
}

// Page i holds the content of entry i; the flag test relies on this order when it compares by
// index.
QByteArray pdfWithContents(const std::vector<Case>& list) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    for (const Case& c : list) {
        QPDFObjectHandle page = QPDFObjectHandle::parse(
            "<< /Type /Page /MediaBox [0 0 200 200] /Resources << /Font << >> >> >>");
        // getKey returns a handle to the dictionary inside the page, so the replacement changes
        // the page itself. All pages share one font object.
        page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
        page.replaceKey("/Contents", pdf.newStream(c.content));
        pdf.addPage(pdf.makeIndirectObject(page), false);
    }
    return testsupport::writtenPdf(pdf);
}

}  // namespace

TEST(ContentTextScanner, AgreesWithQpdfsParserWhereItDecides) {
    // Counts definite answers. Without a lower limit, a scanner that never decided anything would
    // pass the loop; of the 25 entries at most 7 may be left undecided.
    int decided = 0;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const bool parser = qpdfsupport::parserFindsText(c.content);
        const auto answer = ContentTextScanner::scan(c.content);
        if (answer != ContentTextScanner::Answer::undecided) {
            ++decided;
            EXPECT_EQ(answer == ContentTextScanner::Answer::text, parser);
        }
    }
    // Ordinary content is decided by the scan itself.
    EXPECT_GE(decided, 18);
    EXPECT_EQ(ContentTextScanner::scan("BT (x) Tj ET"), ContentTextScanner::Answer::text);
    EXPECT_EQ(ContentTextScanner::scan("q 0 g 1 1 2 2 re f Q"), ContentTextScanner::Answer::noText);
    // An inline image with no other text must come back undecided: neither definite answer is
    // accepted here.
    EXPECT_EQ(ContentTextScanner::scan("BI /W 1 /H 1 ID x EI"), ContentTextScanner::Answer::undecided);
}

TEST(ContentTextScanner, PageFlagsOfAnOpenedDocumentAreQpdfsAnswers) {
    const auto list = cases();
    ZedodAZADocumentManager manager;
    ASSERT_TRUE(manager.read(pdfWithContents(list)));
    const auto metas = manager.pageMetas();
    // An assertion that stops the test, because the loop indexes both lists with the same i.
    ASSERT_EQ(metas.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(list[i].name);
        EXPECT_EQ(metas[i].pageFlag, qpdfsupport::parserFindsText(list[i].content));
        // Checked against the table too, so that a mistake shared by the flag and the parser would
        // still show.
        EXPECT_EQ(metas[i].pageFlag, list[i].text);
    }
}
