/*
 * Turns a list of page descriptions into the bytes of a PDF. makeViewTestPdf() first adds the
 * pages with their bars and text, then goes through the list again to attach links. Descriptions
 * measure from the top left with y downwards, while PDF measures from the bottom left with y
 * upwards, so vertical positions are subtracted from the page height when written. barRect() and
 * barColour() serve both the drawing and the tests' checks, so expected pixels come from the same
 * values.
 */
#pragma once

// PDFs for the PDF view's tests, written with qpdf. Every page shows a bar of
// its own colour near its top left corner and a line of text, so renders tell
// pages apart; pages may be rotated, landscape or carry links.

#include <QByteArray>
#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>
#include <vector>

#include "support/PdfFixtures.h"

namespace pdfviewtest {

// A non-empty address wins over the destination. Without an address the destination must be a
// valid page index, since the default of -1 makes the lookup in makeViewTestPdf() throw.
struct TestLink {
    QRectF rect;          // points from the page's top left (the page unrotated)
    std::string uri;      // an address, or empty
    int destination = -1; // a page index, or -1
};

struct TestPage {
    QSizeF size{300, 400};  // points, unrotated
    // Degrees clockwise in multiples of 90, as PDF requires. The size, the bar and the link
    // rectangles stay those of the unturned page.
    int rotate = 0;
    // Goes unescaped between the parentheses of a PDF string, so keep backslashes and unbalanced
    // parentheses out of it.
    std::string text;       // empty: "Page <n>"
    std::vector<TestLink> links;
};

// The bar, in points from the unrotated page's top left.
inline QRectF barRect() { return QRectF(20, 20, 120, 40); }

inline QColor barColour(int index) {
    static const QColor colours[] = {QColor(220, 0, 0),   QColor(0, 160, 0),   QColor(0, 0, 220),
                                     QColor(200, 0, 200), QColor(0, 170, 170), QColor(230, 140, 0)};
    // Colours repeat after six pages: page 6 looks like page 0, so a test that tells pages apart
    // by colour should not compare those two. The index must not be negative.
    return colours[index % 6];
}

// std::to_string writes fixed notation with six decimals; PDF numbers may not have an exponent.
inline std::string number(double value) { return std::to_string(value); }

inline QByteArray makeViewTestPdf(const std::vector<TestPage>& pages) {
    QPDF pdf;
    pdf.emptyPDF();
    // An indirect object, so the pages refer to one font instead of carrying copies.
    QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    std::vector<QPDFObjectHandle> pageObjects;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const TestPage& spec = pages[i];
        const double height = spec.size.height();
        const QColor colour = barColour(static_cast<int>(i));
        const QRectF bar = barRect();
        const std::string text = spec.text.empty() ? "Page " + std::to_string(i + 1) : spec.text;
        // The rectangle operator takes the lower left corner. On a page 400 high, the bar's bottom
        // at 60 becomes y = 340, and its height of 40 reaches up to 380. The q and Q around it
        // keep the fill colour from reaching the text, which stays black.
        std::string content = "q " + number(colour.redF()) + " " + number(colour.greenF()) + " " +
                              number(colour.blueF()) + " rg " + number(bar.x()) + " " +
                              number(height - bar.bottom()) + " " + number(bar.width()) + " " +
                              number(bar.height()) + " re f Q\n";
        // The baseline lies 100 points below the top, clear of the bar that ends at 60. The name
        // F1 has to match the key in the font resources below.
        content += "BT /F1 18 Tf 20 " + number(height - 100) + " Td (" + text + ") Tj ET\n";
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", font);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle(
                                         QPDFObjectHandle::Rectangle(0, 0, spec.size.width(), height)));
        if (spec.rotate != 0) page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(spec.rotate));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", pdf.newStream(content));
        // The page is made indirect before it is added, so the kept handle and the page in the
        // document are one object. Link destinations and the later change to its annotations
        // depend on that. Passing false appends, which keeps the order of the list.
        pageObjects.push_back(pdf.makeIndirectObject(page));
        pdf.addPage(pageObjects.back(), false);
    }
    // Links after all pages exist, so that a GoTo can name any of them.
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (pages[i].links.empty()) continue;
        const double height = pages[i].size.height();
        QPDFObjectHandle annots = QPDFObjectHandle::newArray();
        for (const TestLink& link : pages[i].links) {
            QPDFObjectHandle annot = QPDFObjectHandle::newDictionary();
            annot.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
            annot.replaceKey("/Subtype", QPDFObjectHandle::newName("/Link"));
            // Flipped like the bar: on a page 400 high, a link from 60 to 100 below the top is
            // written with edges at 300 and 340. readLinks() in the test document turns it back.
            annot.replaceKey("/Rect", QPDFObjectHandle::newFromRectangle(QPDFObjectHandle::Rectangle(
                                          link.rect.left(), height - link.rect.bottom(), link.rect.right(),
                                          height - link.rect.top())));
            // Zero width, because a link without a border entry has a one point frame by default,
            // which could show up in renders.
            annot.replaceKey("/Border", QPDFObjectHandle::parse("[0 0 0]"));
            QPDFObjectHandle action = QPDFObjectHandle::newDictionary();
            if (!link.uri.empty()) {
                action.replaceKey("/S", QPDFObjectHandle::newName("/URI"));
                action.replaceKey("/URI", QPDFObjectHandle::newString(link.uri));
            } else {
                action.replaceKey("/S", QPDFObjectHandle::newName("/GoTo"));
                QPDFObjectHandle destination = QPDFObjectHandle::newArray();
                // Refers to the page object itself, not its number; at() throws for an index
                // outside the list.
                destination.appendItem(pageObjects.at(link.destination));
                destination.appendItem(QPDFObjectHandle::newName("/Fit"));
                action.replaceKey("/D", destination);
            }
            annot.replaceKey("/A", action);
            annots.appendItem(pdf.makeIndirectObject(annot));
        }
        // Changes the page already in the document, since the handle refers to that same object.
        pageObjects[i].replaceKey("/Annots", annots);
    }
    return testsupport::writtenPdf(pdf);
}

}  // namespace pdfviewtest
