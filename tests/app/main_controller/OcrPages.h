#pragma once

// Pages for the recognition tests: scans (PDF pages that draw an image of
// text, as a scanner writes them) and text pages turned by /Rotate.
#include <QByteArray>
#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStringList>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>
#include <vector>

#include "support/PdfFixtures.h"

namespace ocrpages {

// Black type on white at 300 dpi, 5 by 3 inches.
inline QImage textScan(const QStringList& lines) {
    QImage image(1500, 900, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font("DejaVu Sans");
    font.setPixelSize(60);
    painter.setFont(font);
    painter.setPen(Qt::black);
    int y = 150;
    for (const QString& line : lines) {
        painter.drawText(100, y, line);
        y += 110;
    }
    return image;
}

// One page per entry, each drawing its scan over the whole 360 x 216 point page.
inline QByteArray scanPdf(const std::vector<QStringList>& pages) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(300);
    writer.setPageSize(QPageSize(QSizeF(360, 216), QPageSize::Point, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i > 0) writer.newPage();
        painter.drawImage(QRect(0, 0, 1500, 900), textScan(pages[i]));
    }
    painter.end();
    return bytes;
}

struct TurnedPage {
    double width = 400;
    double height = 300;
    int rotate = 90;
    double originX = 0;  // the media box's lower left corner
    double originY = 0;
    bool withLink = true;
};

// A page with a line of Helvetica text, turned by /Rotate, with a link
// annotation near its top left corner (in the page's own space).
inline QByteArray turnedTextPdf(const std::vector<TurnedPage>& pages, const std::string& text = "Seven quick zebras") {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    for (const TurnedPage& spec : pages) {
        const double x0 = spec.originX, y0 = spec.originY;
        const std::string content = "BT /F1 28 Tf " + std::to_string(x0 + 30) + " " +
                                    std::to_string(y0 + spec.height / 2) + " Td (" + text + ") Tj ET\n";
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", font);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle(
                                         QPDFObjectHandle::Rectangle(x0, y0, x0 + spec.width, y0 + spec.height)));
        page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(spec.rotate));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", pdf.newStream(content));
        if (spec.withLink) {
            QPDFObjectHandle link = pdf.makeIndirectObject(QPDFObjectHandle::parse(
                "<< /Type /Annot /Subtype /Link /Border [0 0 0] /A << /S /URI /URI (https://example.org/) >> >>"));
            link.replaceKey("/Rect", QPDFObjectHandle::newFromRectangle(QPDFObjectHandle::Rectangle(
                                         x0 + 20, y0 + spec.height - 60, x0 + 120, y0 + spec.height - 20)));
            page.replaceKey("/Annots", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{link}));
        }
        pdf.addPage(pdf.makeIndirectObject(page), false);
    }
    return testsupport::writtenPdf(pdf);
}

}  // namespace ocrpages
