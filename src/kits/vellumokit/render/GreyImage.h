#pragma once

#include <QImage>

namespace vellumokit {

// 8-bit grey images for recognition, made by our own loops: Qt runs large
// conversions, scalings and rotations on its global thread pool, behind the
// back of the engine threads and their limits.
class GreyImage {
public:
    // Any format to Format_Grayscale8 (alpha over white); null when out of memory.
    static QImage fromImage(const QImage& image);
    // Turned clockwise by 90, 180 or 270 degrees.
    static QImage rotated(const QImage& grey, int degrees);
    // Shrunk by area averaging to `scale` (0 < scale < 1) of its size.
    static QImage scaledDown(const QImage& grey, double scale);
};

}  // namespace vellumokit
