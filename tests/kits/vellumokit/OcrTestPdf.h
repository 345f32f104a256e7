/*
 * Builds small PDFs in memory with qpdf and reads files back through command-line tools. An image
 * becomes raw grey samples, then an image stream, then a page that draws it at full size and is
 * appended to the document. writePdf turns the finished document into bytes, and saveBytes puts
 * them on disk for the tools. The state shared is the QPDF passed in, which needs emptyPDF()
 * before pages are added, as scanPdf does.
 */
#pragma once

#ifndef POINTERHOLDER_TRANSITION
// Has to be set before the qpdf headers below, which read it as they are included.
#define POINTERHOLDER_TRANSITION 4  // qpdf 11: std::shared_ptr only
#endif

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QProcess>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "kits/keshkit/KeshLog.h"
#include "kits/keshkit/KeshLogHandler.h"

#include "support/OutsideTools.h"

namespace ocrtest {

// An image XObject of `samples` (encoded by `filter` when one is named).
inline QPDFObjectHandle imageStream(QPDF& pdf, const std::string& samples, QSize pixels,
                                    const std::string& colorSpace, int bitsPerComponent,
                                    const std::string& filter = {}) {
    // The dictionary must agree with the bytes, as nothing here compares them. Unfiltered, 10 by 4
    // pixels of 8-bit grey take 40 bytes; at 1 bit each row fills up to 2 whole bytes, so 8.
    QPDFObjectHandle xobject = pdf.newStream(samples);
    QPDFObjectHandle dict = xobject.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(pixels.width()));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(pixels.height()));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(colorSpace));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(bitsPerComponent));
    // Naming a filter encodes nothing: the samples must already be in that form.
    if (!filter.empty()) dict.replaceKey("/Filter", QPDFObjectHandle::newName(filter));
    return xobject;
}

// A page of `points` that draws `image` (as /Im0) over its whole area, as a
// scanner's PDF has it; not yet added to the document.
inline QPDFObjectHandle fullPageImagePage(QPDF& pdf, QPDFObjectHandle image, QSizeF points) {
    // to_string gives plain decimals, 612 as 612.000000, which suits PDF since its numbers have no
    // exponent form.
    const std::string w = std::to_string(points.width()), h = std::to_string(points.height());
    QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + w + " " + h + "] >>");
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", image);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    page.replaceKey("/Resources", resources);
    // PDF draws an image into a unit square, so the matrix stretches it to w by h points; q and Q
    // keep that scaling from outlasting the drawing.
    page.replaceKey("/Contents", pdf.newStream("q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q\n"));
    return page;
}

inline void addPage(QPDF& pdf, QPDFObjectHandle page) {
    // The false means "not first": the page goes to the end, so pages stand in the order of the
    // calls.
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
}

// A scanned page: the image drawn over the whole page, as a scanner's PDF has it.
inline void addImagePage(QPDF& pdf, const QImage& source, double dpi = 300, int rotate = 0) {
    QImage image = source.convertToFormat(QImage::Format_Grayscale8);
    std::string pixels;
    pixels.reserve(static_cast<std::size_t>(image.width() * image.height()));
    for (int y = 0; y < image.height(); ++y) {
        // Taken row by row because QImage pads scan lines to four bytes while PDF samples are
        // packed: a row 1501 pixels wide occupies 1504 bytes, of which 1501 are copied.
        pixels.append(reinterpret_cast<const char*>(image.constScanLine(y)), static_cast<std::size_t>(image.width()));
    }
    // Pixels over dpi are inches, at 72 points each: 2550 by 3300 pixels at 300 dpi give a page of
    // 612 by 792.
    QPDFObjectHandle page = fullPageImagePage(pdf, imageStream(pdf, pixels, image.size(), "/DeviceGray", 8),
                                              QSizeF(image.width() * 72.0 / dpi, image.height() * 72.0 / dpi));
    if (rotate != 0) page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotate));
    addPage(pdf, page);
}

// A page with real text in a standard font.
inline void addTextPage(QPDF& pdf, const std::string& text) {
    QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", font);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fonts);
    page.replaceKey("/Resources", resources);
    // The text lands in a PDF literal string as it is, so backslashes and unbalanced parentheses
    // must arrive escaped.
    page.replaceKey("/Contents", pdf.newStream("BT /F1 18 Tf 72 700 Td (" + text + ") Tj ET\n"));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
}

inline std::string writePdf(QPDF& pdf) {
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // Replaces the usual varying file ID with a fixed one, so that equal documents give equal
    // bytes from run to run.
    writer.setStaticID(true);
    writer.write();
    // getBuffer() is valid only after write() and hands over ownership; the bytes are copied into
    // the string before the buffer is freed.
    auto buffer = std::unique_ptr<Buffer>(writer.getBuffer());
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

inline std::string scanPdf(const std::vector<QImage>& images) {
    QPDF pdf;
    pdf.emptyPDF();
    for (const QImage& image : images) addImagePage(pdf, image);
    return writePdf(pdf);
}

inline QString saveBytes(const QDir& dir, const QString& name, const std::string& bytes) {
    const QString path = dir.absoluteFilePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
}

// A poppler tool on an absolute path: its standard output, or "" on failure.
inline QString runTool(const QString& program, const QStringList& arguments) {
    const auto run = testsupport::runTool(program, arguments, false);
    return run.exitCode == 0 ? run.output : QString();
}

inline QString pdftotext(const QString& path, int page = 0) { return testsupport::pdftotext(path, page); }

inline bool qpdfCheck(const QString& path) { return testsupport::qpdfCheck(path).exitCode == 0; }

}  // namespace ocrtest
