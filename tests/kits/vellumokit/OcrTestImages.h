#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <QTransform>

namespace ocrtest {

inline constexpr double kDpi = 300;

// The lines every recognition test looks for; plain words a good engine reads
// without a dictionary.
inline QStringList knownLines() {
    return {"Vellumo reads scanned pages", "Seven quick zebras jumped", "Number 4711 and invoice total"};
}

// A scan of known text at 300 dpi: black type on white, 5 by 3 inches, turned
// clockwise by `rotation` degrees.
inline QImage textImage(const QStringList& lines = knownLines(), int rotation = 0, QSize size = QSize(1500, 900)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setDotsPerMeterX(static_cast<int>(kDpi / 0.0254 + 0.5));
    image.setDotsPerMeterY(static_cast<int>(kDpi / 0.0254 + 0.5));
    {
        QPainter painter(&image);
        QFont font("DejaVu Sans");
        font.setPixelSize(60);  // about 14 pt at 300 dpi
        painter.setFont(font);
        painter.setPen(Qt::black);
        int y = 150;
        for (const QString& line : lines) {
            painter.drawText(100, y, line);
            y += 110;
        }
    }
    if (rotation != 0) {
        // Drawn turned with a painter (QImage::transformed would use Qt's thread pool).
        const QTransform turn = QImage::trueMatrix(QTransform().rotate(rotation), image.width(), image.height());
        const bool sideways = rotation % 180 != 0;
        QImage turned(sideways ? image.height() : image.width(), sideways ? image.width() : image.height(),
                      QImage::Format_RGB32);
        turned.fill(Qt::white);
        {
            QPainter painter(&turned);
            painter.setTransform(turn);
            painter.drawImage(0, 0, image);
        }
        image = turned;
        image.setDotsPerMeterX(static_cast<int>(kDpi / 0.0254 + 0.5));
        image.setDotsPerMeterY(static_cast<int>(kDpi / 0.0254 + 0.5));
    }
    return image;
}

inline QStringList wordsOf(const QStringList& lines) {
    QStringList words;
    for (const QString& line : lines) words += line.split(' ', Qt::SkipEmptyParts);
    return words;
}

}  // namespace ocrtest
