/*
 * Builds small sample files in memory, through Qt or from literal bytes, and writes them to disk
 * for tests that tell types by name and content.
 */
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <filesystem>
#include <fstream>

namespace fixtures {

// Depends on Qt having a writer for the format; without one, save fails and the result is empty.
inline QByteArray imageBytes(const char* format) {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline QByteArray pngBytes() { return imageBytes("PNG"); }
inline QByteArray jpegBytes() { return imageBytes("JPG"); }

// Qt here has no TIFF writer: a little-endian header with an empty
// directory is enough for the type tests.
inline QByteArray tiffBytes() { return QByteArray("II*\0\x08\0\0\0\0\0\0\0\0\0", 14); }

// A one-page PDF written by Qt.
inline QByteArray pdfBytes() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the painter first and the writer second. The PDF is complete only
        // after that, so bytes must not be returned earlier.
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.drawText(100, 100, "Hello");
    }
    return bytes;
}

inline QByteArray mailBytes() {
    return "From: Ann <ann@example.com>\r\nTo: bob@example.com\r\nSubject: Invoice\r\n"
           "Date: Mon, 21 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n\r\nPlease find the invoice.\r\n";
}

inline QByteArray htmlBytes() { return "<!DOCTYPE html><html><body><h1>Page</h1></body></html>"; }

// Replaces existing content. The parent folder must already exist, since ofstream does not create
// it.
inline void write(const std::filesystem::path& path, const QByteArray& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.constData(), bytes.size());
}

}  // namespace fixtures
