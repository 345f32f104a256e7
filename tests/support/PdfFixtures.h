#pragma once

// Small PDFs and images made in code, for tests of anything that reads PDF.
// Header-only; needs qpdf (linked by vellumokit) and Qt Gui.
//
//   makeNumberedPdf(3)          three pages, "Page 1" ... "Page 3" drawn on them
//   makeNumberedPdf(2, 101)     pages "Page 101", "Page 102"
//   makeTestImage(300, 200, 150, true)   a photo-like image of 300 x 200 px at 150 dpi
//   writtenPdf(pdf)             the bytes of a QPDF built in a test

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSizeF>
#include <cmath>
#include <functional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>

namespace testsupport {

// The bytes qpdf writes for `pdf`; `configure` sets the writer up first.
inline QByteArray writtenPdf(QPDF& pdf, const std::function<void(QPDFWriter&)>& configure = {}) {
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    if (configure) configure(writer);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

struct NumberedPdfOptions {
    QSizeF pageSize{595, 842};  // A4 in points
    bool withText = true;       // false: the number is drawn as a filled bar only, so no page "shows text"
};

// Every page shows "Page <n>" in Helvetica at the top left and a black bar
// whose width is n * 10 points at the bottom, so renders can tell pages apart.
inline QByteArray makeNumberedPdf(int pageCount, int firstNumber = 1, NumberedPdfOptions options = {}) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    for (int i = 0; i < pageCount; ++i) {
        const int number = firstNumber + i;
        std::string content = "q 0 g 36 36 " + std::to_string(number * 10) + " 20 re f Q\n";
        if (options.withText) {
            content += "BT /F1 36 Tf 72 " + std::to_string(static_cast<int>(options.pageSize.height()) - 100) +
                       " Td (Page " + std::to_string(number) + ") Tj ET\n";
        }
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", font);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle(QPDFObjectHandle::Rectangle(
                                         0, 0, options.pageSize.width(), options.pageSize.height())));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", pdf.newStream(content));
        pdf.addPage(pdf.makeIndirectObject(page), false);
    }
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

// A photo-like image (smooth colour gradients: many colours) or a drawing-like
// one (three flat colours), with its resolution set.
inline QImage makeTestImage(int width, int height, double dpi, bool photo) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (photo) {
                image.setPixel(x, y, qRgb((x * 255) / std::max(1, width - 1), (y * 255) / std::max(1, height - 1),
                                          ((x + y) * 127) / std::max(1, width + height)));
            } else {
                image.setPixel(x, y, x < width / 3 ? qRgb(255, 0, 0) : (x < 2 * width / 3 ? qRgb(0, 0, 255) : qRgb(255, 255, 255)));
            }
        }
    }
    const int dotsPerMetre = static_cast<int>(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    return image;
}

}  // namespace testsupport
