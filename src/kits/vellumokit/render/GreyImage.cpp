/*
 * Makes 8-bit grey images out of others and turns or shrinks them, with plain pixel loops on the
 * calling thread. Each step returns a new image, or the given one when there is nothing to do, and
 * sets its dots per metre from the source. Null input or a target that cannot be allocated gives a
 * null image. Shrinking converts to grey first where needed, while rotation reads one byte per
 * pixel and so must be given grey.
 */
#include "kits/vellumokit/render/GreyImage.h"

#include "kits/vellumokit/render/ImageHelpers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vellumokit {

namespace {

inline uchar greyOf(QRgb pixel) {
    // Transparent parts count as the white of paper.
    const int alpha = qAlpha(pixel);
    const int grey = qGray(pixel);
    // Black at alpha 128 gives (0 * 128 + 255 * 127) / 255 = 127. The colour must not be
    // premultiplied, or alpha would count twice.
    return static_cast<uchar>((grey * alpha + 255 * (255 - alpha)) / 255);
}

}  // namespace

QImage GreyImage::fromImage(const QImage& image) {
    if (image.isNull()) return {};
    QImage grey(image.size(), QImage::Format_Grayscale8);
    if (grey.isNull()) return {};
    grey.setDotsPerMeterX(image.dotsPerMeterX());
    grey.setDotsPerMeterY(image.dotsPerMeterY());
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        uchar* out = grey.scanLine(y);
        switch (image.format()) {
            case QImage::Format_Grayscale8:
                std::copy_n(image.constScanLine(y), width, out);
                break;
            case QImage::Format_RGB32:
            // RGB32 shares this loop because its top byte is 0xff, which greyOf reads as opaque.
            case QImage::Format_ARGB32: {
                const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                for (int x = 0; x < width; ++x) out[x] = greyOf(in[x]);
                break;
            }
            case QImage::Format_ARGB32_Premultiplied: {
                const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                for (int x = 0; x < width; ++x) out[x] = greyOf(qUnpremultiply(in[x]));
                break;
            }
            default:
                for (int x = 0; x < width; ++x) out[x] = greyOf(image.pixel(x, y));
                break;
        }
    }
    return grey;
}

QImage GreyImage::rotated(const QImage& grey, int degrees) {
    // % keeps the sign, so -90 becomes 270. The switch takes what is neither 90 nor 180 for 270,
    // so angles must be multiples of 90.
    degrees = ((degrees % 360) + 360) % 360;
    if (degrees == 0) return grey;
    const int w = grey.width(), h = grey.height();
    const bool turned = degrees == 90 || degrees == 270;
    QImage out(turned ? QSize(h, w) : QSize(w, h), QImage::Format_Grayscale8);
    if (out.isNull()) return {};
    out.setDotsPerMeterX(grey.dotsPerMeterX());
    out.setDotsPerMeterY(grey.dotsPerMeterY());
    for (int y = 0; y < h; ++y) {
        const uchar* in = grey.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            switch (degrees) {
                // With w = 3 and h = 2, the top left pixel lands in row 0, column 1: the top right
                // corner.
                case 90: out.scanLine(x)[h - 1 - y] = in[x]; break;
                case 180: out.scanLine(h - 1 - y)[w - 1 - x] = in[x]; break;
                default: out.scanLine(w - 1 - x)[y] = in[x]; break;
            }
        }
    }
    return out;
}

QImage GreyImage::scaledDown(const QImage& grey, double scale) {
    if (scale >= 1.0 || scale <= 0) return grey;
    const int w = grey.width(), h = grey.height();
    // A side that rounds to zero stays one pixel, as areaDownscaled refuses less.
    const int outW = std::max(1, static_cast<int>(std::lround(w * scale)));
    const int outH = std::max(1, static_cast<int>(std::lround(h * scale)));
    QImage out = areaDownscaled(grey.format() == QImage::Format_Grayscale8 ? grey : fromImage(grey), outW, outH);
    if (out.isNull()) return {};
    out.setDotsPerMeterX(static_cast<int>(grey.dotsPerMeterX() * scale));
    out.setDotsPerMeterY(static_cast<int>(grey.dotsPerMeterY() * scale));
    return out;
}

}  // namespace vellumokit
