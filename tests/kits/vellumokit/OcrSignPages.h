#pragma once

// Large pages of a few large words for the tests of recognition at the
// resolution a page shows: signs and posters as bilevel scans, and image
// files that name no resolution.
#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <string>

#include "kits/vellumokit/OcrTestPdf.h"
#include "support/OutsideTools.h"

namespace ocrtest {

inline const QStringList kSignWords = {"Harbour", "Market", "Tuesday"};

// Words in black on white, one a line from `origin`, as a sign or poster
// scanned in grey: large type, so that a few words are read quickly.
inline QImage signImage(QSize size, int pixelSize, QPoint origin = QPoint(-1, -1)) {
    QImage image(size, QImage::Format_Grayscale8);
    image.fill(255);
    QPainter painter(&image);
    QFont font("DejaVu Sans");
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QPoint start = origin.x() >= 0 ? origin : QPoint(pixelSize, pixelSize * 2);
    for (int line = 0; line < kSignWords.size(); ++line) {
        painter.drawText(start + QPoint(0, line * pixelSize * 2), kSignWords[line]);
    }
    return image;
}

// The image as 1-bit samples (DeviceGray: 0 black, 1 white), rows whole bytes.
inline std::string bilevelSamples(const QImage& grey) {
    const int rowBytes = (grey.width() + 7) / 8;
    std::string bits(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(grey.height()), '\0');
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        char* row = bits.data() + static_cast<std::ptrdiff_t>(y) * rowBytes;
        for (int x = 0; x < grey.width(); ++x) {
            if (line[x] >= 128) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        }
    }
    return bits;
}

// A one-page PDF whose page of `inches` is the bilevel image drawn over it.
inline QByteArray bilevelPagePdf(const QImage& grey, QSizeF inches) {
    QPDF pdf;
    pdf.emptyPDF();
    addPage(pdf, fullPageImagePage(pdf, imageStream(pdf, bilevelSamples(grey), grey.size(), "/DeviceGray", 1),
                                   QSizeF(inches.width() * 72, inches.height() * 72)));
    const std::string bytes = writePdf(pdf);  // compressed by the writer
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// PNG data without its pHYs chunk (Qt's writer always stores one): a file
// that names no resolution, as many programs write them.
inline QByteArray withoutResolution(QByteArray png) {
    const qsizetype type = png.indexOf("pHYs");
    if (type >= 4) png.remove(type - 4, 4 + 4 + 9 + 4);  // length, type, data, CRC
    return png;
}

// The image as a bilevel PNG that names no resolution.
inline QByteArray undatedBilevelPng(const QImage& grey) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!QImageWriter(&buffer, "png").write(grey.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither))) return {};
    return withoutResolution(png);
}

// Where pdftotext finds `word` on the first page: its box in points, origin
// top left; empty when it finds no such word.
inline QRectF wordBox(const QString& path, const QString& word) {
    const QString html = testsupport::pdftotext(path, 1, {"-bbox"});
    const QRegularExpression line(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">" + word + "</word>");
    const auto match = line.match(html);
    if (!match.hasMatch()) return {};
    return QRectF(QPointF(match.captured(1).toDouble(), match.captured(2).toDouble()),
                  QPointF(match.captured(3).toDouble(), match.captured(4).toDouble()));
}

// The sign's words that the text lacks.
inline QStringList missingSignWords(const QString& text) {
    QStringList absent;
    const QStringList found = text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    for (const QString& word : kSignWords) {
        if (!found.contains(word)) absent << word;
    }
    return absent;
}

}  // namespace ocrtest
