#pragma once

// Small PDFs made in code for the render and export tests.
#include <QByteArray>
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4  // qpdf 11: std::shared_ptr only
#endif
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>
#include <vector>

namespace testsupport {

struct FixturePage {
    std::string mediaBox = "[0 0 612 792]";
    std::string content;  // the page's content stream
    int rotate = 0;
};

// `info` is the document's Info dictionary in PDF syntax, "<< /Title (...) >>".
inline QByteArray pdfWithPages(const std::vector<FixturePage>& pages, const std::string& info = "") {
    QPDF pdf;
    pdf.emptyPDF();
    if (!info.empty()) pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(QPDFObjectHandle::parse(info)));
    QPDFPageDocumentHelper helper(pdf);
    for (const FixturePage& fixture : pages) {
        QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Page /MediaBox " + fixture.mediaBox +
            " /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>"));
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, fixture.content));
        if (fixture.rotate != 0) page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(fixture.rotate));
        helper.addPage(page, false);
    }
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

// A Letter page with a black 50 x 40 point box whose lower left corner is at (100, 600).
inline FixturePage pageWithMark() { return FixturePage{"[0 0 612 792]", "0 0 0 rg 100 600 50 40 re f", 0}; }

// A page with one line of text.
inline FixturePage pageWithText(const std::string& text) {
    return FixturePage{"[0 0 612 792]", "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET", 0};
}

}  // namespace testsupport
