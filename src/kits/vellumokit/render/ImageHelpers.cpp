/*
 * Finds the resolution of image data, keeps it in a QImage's dots per metre and derives page sizes
 * from it. storedDpi tells the format by the first bytes and walks the PNG, JPEG or BMP headers
 * itself; imageFromData decodes through Qt and then sets that resolution or the default. pointSize
 * and imageToFit work from the same value, so fitting a page changes no pixel. areaDownscaled
 * stands apart: it weighs raw samples, first across and then down, and leaves the resolution of
 * its result to the caller.
 */
#include "kits/vellumokit/render/ImageHelpers.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "kits/keshkit/KeshLog.h"

namespace vellumokit {

namespace {

constexpr double kInchesPerMetre = 39.37007874015748;
constexpr double kMinStoredDpi = 1;
constexpr double kMaxStoredDpi = 20000;

std::uint32_t bigEndian32(const unsigned char* p) {
    // Each byte is widened before the shift, since 0x80 or more shifted by 24 would overflow an
    // int.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint16_t bigEndian16(const unsigned char* p) { return std::uint16_t((p[0] << 8) | p[1]); }

std::optional<double> plausible(double value) {
    if (!std::isfinite(value) || value < kMinStoredDpi || value > kMaxStoredDpi) return std::nullopt;
    return value;
}

bool isPNG(const QByteArray& data) { return data.startsWith("\x89PNG\r\n\x1a\n"); }
bool isJPEG(const QByteArray& data) { return data.startsWith("\xff\xd8"); }
// The length check covers the fields that bmpDpi reads without checks of its own.
bool isBMP(const QByteArray& data) { return data.startsWith("BM") && data.size() >= 46; }

std::int32_t littleEndian32(const unsigned char* p) {
    return std::int32_t(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                        (std::uint32_t(p[3]) << 24));
}

// The info header's pixels per metre; 0 means none.
std::optional<double> bmpDpi(const QByteArray& data) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    if (littleEndian32(bytes + 14) < 40) return std::nullopt;  // the old core header has no resolution
    // The file header takes 14 bytes and the horizontal resolution lies 24 bytes into the info
    // header, hence 38. The number is signed; zero and negative values fall below the minimum and
    // count as none.
    return plausible(littleEndian32(bytes + 38) / kInchesPerMetre);
}

// pHYs comes before the first IDAT; unit 1 is pixels per metre, unit 0 only an aspect ratio.
std::optional<double> pngDpi(const QByteArray& data) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const std::size_t size = std::size_t(data.size());
    std::size_t at = 8;
    // Starts behind the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the data and
    // a 4-byte checksum, so the next one begins 12 bytes plus the length further on.
    while (at + 8 <= size) {
        const std::uint32_t length = bigEndian32(bytes + at);
        const std::string type(reinterpret_cast<const char*>(bytes + at + 4), 4);
        // The loop condition keeps this subtraction from wrapping. Once it passes, the chunk's
        // data lies wholly inside the buffer, so nine bytes of pHYs make the unit at offset 16
        // readable.
        if (length > size - at - 8) return std::nullopt;
        if (type == "pHYs") {
            if (length < 9 || bytes[at + 16] != 1) return std::nullopt;
            return plausible(bigEndian32(bytes + at + 8) / kInchesPerMetre);
        }
        if (type == "IDAT" || type == "IEND") return std::nullopt;
        at += 12 + std::size_t(length);
    }
    return std::nullopt;
}

// The JFIF APP0 segment: units 1 is dots per inch, 2 dots per centimetre.
std::optional<double> jpegDpi(const QByteArray& data) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const std::size_t size = std::size_t(data.size());
    std::size_t at = 2;
    while (at + 4 <= size && bytes[at] == 0xff) {
        const unsigned char marker = bytes[at + 1];
        if (marker == 0xda || marker == 0xd9) break;  // image data or its end: no more headers
        const std::size_t length = bigEndian16(bytes + at + 2);
        // The length counts its own two bytes but not the two of the marker, which is why both
        // this test and the step to the next segment add 2.
        if (length < 2 || at + 2 + length > size) break;
        // A JFIF segment without thumbnail is 16 bytes long. The identifier includes its closing
        // zero, so the explicit 5 keeps the string from ending before it.
        if (marker == 0xe0 && length >= 16 && std::string(reinterpret_cast<const char*>(bytes + at + 4), 5) ==
                                                  std::string("JFIF\0", 5)) {
            const unsigned char units = bytes[at + 11];
            const double x = bigEndian16(bytes + at + 12);
            if (units == 1) return plausible(x);
            // 118 dots per centimetre become 299.72 dpi.
            if (units == 2) return plausible(x * 2.54);
            return std::nullopt;
        }
        at += 2 + length;
    }
    return std::nullopt;
}

// What a fresh QImage gets, which Qt's readers leave in place when the data stores nothing.
int qtDefaultDotsPerMeter() {
    static const int value = QImage(1, 1, QImage::Format_RGB32).dotsPerMeterX();
    return value;
}

// Spans of source samples that make up each target sample along one axis,
// with the share of each sample that the target covers.
struct Span {
    int first = 0;
    std::vector<float> weights;
};

// Shrinking 5 samples to 2 makes each target 2.5 wide: the first takes samples 0, 1, 2 with
// weights 0.4, 0.4, 0.2, the second samples 2, 3, 4 with 0.2, 0.4, 0.4. The weights of a span add
// up to one, apart from float rounding, so brightness is kept. `to` must be at least 1.
std::vector<Span> areaSpans(int from, int to) {
    std::vector<Span> spans(static_cast<std::size_t>(to));
    const double scale = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        const double begin = i * scale;
        // Rounding in the product could carry the last span past the source, so its end is capped.
        const double end = std::min<double>(from, (i + 1) * scale);
        auto& span = spans[static_cast<std::size_t>(i)];
        span.first = static_cast<int>(begin);
        for (int j = span.first; j < from && j < end; ++j) {
            const double covered = std::min<double>(j + 1, end) - std::max<double>(j, begin);
            span.weights.push_back(static_cast<float>(covered / (end - begin)));
        }
    }
    return spans;
}

}  // namespace

std::optional<double> storedDpi(const QByteArray& data) {
    if (isPNG(data)) return pngDpi(data);
    if (isJPEG(data)) return jpegDpi(data);
    if (isBMP(data)) return bmpDpi(data);
    return std::nullopt;
}

std::optional<QImage> imageFromData(const QByteArray& data) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        keshkit::KeshLog::sharedObject().warning("Unreadable image data (" + std::to_string(data.size()) +
                                                 " bytes): " + reader.errorString().toStdString());
        return std::nullopt;
    }
    std::optional<double> resolution;
    // For these three formats Qt's own figure is ignored, so data without a resolution gets
    // kDefaultImageDpi and not Qt's default.
    if (isPNG(data) || isJPEG(data) || isBMP(data)) {
        resolution = storedDpi(data);
    } else if (image.dotsPerMeterX() > 0 && image.dotsPerMeterX() != qtDefaultDotsPerMeter()) {
        resolution = plausible(image.dotsPerMeterX() / kInchesPerMetre);
    }
    setDpi(image, resolution.value_or(kDefaultImageDpi));
    return image;
}

double dpi(const QImage& image) {
    if (image.dotsPerMeterX() <= 0) return kDefaultImageDpi;
    const double value = image.dotsPerMeterX() / kInchesPerMetre;
    // Dots per metre are whole numbers; undo that rounding for whole resolutions.
    const double whole = std::round(value);
    // 72 dpi is stored as 2835 per metre, which reads back as 72.009 and is taken for 72. Rounding
    // to whole dots shifts the value by at most 0.5 / 39.37 = 0.0127, just inside the tolerance.
    return std::abs(value - whole) < 0.015 ? whole : value;
}

void setDpi(QImage& image, double dotsPerInch) {
    // At least 1, because dpi and pointSize take zero for no resolution.
    const int perMetre = std::max(1, int(std::lround(dotsPerInch * kInchesPerMetre)));
    image.setDotsPerMeterX(perMetre);
    image.setDotsPerMeterY(perMetre);
}

QSizeF pointSize(const QImage& image) {
    const double x = image.dotsPerMeterX() > 0 ? dpi(image) : kDefaultImageDpi;
    double y = x;
    // Equal values reuse x with its rounding undone, so square pixels give exact proportions: 2480
    // pixels at 300 dpi are 595.2 points.
    if (image.dotsPerMeterY() > 0 && image.dotsPerMeterY() != image.dotsPerMeterX()) {
        y = image.dotsPerMeterY() / kInchesPerMetre;
    }
    return QSizeF(image.width() * 72.0 / x, image.height() * 72.0 / y);
}

QImage imageToFit(const QImage& image, QSizeF pageSizeInMM) {
    if (image.isNull() || pageSizeInMM.width() <= 0 || pageSizeInMM.height() <= 0) return image;
    QSizeF page = pageSizeInMM * (72.0 / 25.4);
    const QSizeF points = pointSize(image);
    if ((points.width() > points.height()) != (page.width() > page.height())) page.transpose();
    if (points.width() <= page.width() && points.height() <= page.height()) return image;
    // The tighter side decides. 3000 x 2000 pixels at 72 dpi on A4, turned to 841.9 x 595.3
    // points, give 0.2806 and 0.2976; the smaller one raises the resolution to about 256.6 dpi.
    const double scale = std::min(page.width() / points.width(), page.height() / points.height());
    QImage fitted = image;
    // Round the resolution up, so the page never ends up a fraction larger than asked.
    const double xDpi = dpi(image) / scale;
    // The two fractions together are the ratio of vertical to horizontal resolution, so an image
    // with unequal resolutions keeps its shape.
    const double yDpi = xDpi * points.width() / image.width() * image.height() / points.height();
    const double xPerMetre = std::ceil(xDpi * kInchesPerMetre);
    const double yPerMetre = std::ceil(yDpi * kInchesPerMetre);
    // Capped before the cast, as converting a double beyond int's range is undefined.
    fitted.setDotsPerMeterX(int(std::min(xPerMetre, 2.0e9)));
    fitted.setDotsPerMeterY(int(std::min(yPerMetre, 2.0e9)));
    return fitted;
}

std::optional<QSizeF> limitPageSizeInMM(long long setting) {
    if (setting == 1) return QSizeF(210, 297);
    if (setting == 2) return QSizeF(216, 279);
    return std::nullopt;
}

QByteArray smartDataForPNG(const QImage& image) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (image.isNull() || !writer.write(image)) {
        keshkit::KeshLog::sharedObject().warning("Cannot encode image as PNG: " + writer.errorString().toStdString());
        return {};
    }
    return data;
}

void setImageAllocationLimit() {
    // Zero means no limit in Qt and is left alone, as is a limit already higher.
    if (QImageReader::allocationLimit() != 0 && QImageReader::allocationLimit() < kImageAllocationLimitMB) {
        QImageReader::setAllocationLimit(kImageAllocationLimitMB);
    }
}

QImage areaDownscaled(const QImage& source, int width, int height) {
    const bool grey = source.format() == QImage::Format_Grayscale8;
    if (!grey && source.format() != QImage::Format_RGB888) return {};
    if (width < 1 || height < 1 || width > source.width() || height > source.height()) return {};
    const int components = grey ? 1 : 3;
    const int sourceWidth = source.width();
    const int sourceHeight = source.height();
    const auto columns = areaSpans(sourceWidth, width);
    const auto rows = areaSpans(sourceHeight, height);
    const std::size_t rowFloats = static_cast<std::size_t>(width) * components;
    // Holds every source row at the target's width, so each axis is averaged once and not the
    // whole area for each pixel. It takes four bytes per component: 1000 target columns from 3000
    // RGB rows need 36 MB.
    std::vector<float> narrow(rowFloats * static_cast<std::size_t>(sourceHeight));
    for (int y = 0; y < sourceHeight; ++y) {
        const uchar* in = source.constScanLine(y);
        float* out = narrow.data() + rowFloats * static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x) {
            const auto& span = columns[static_cast<std::size_t>(x)];
            for (int c = 0; c < components; ++c) {
                float sum = 0;
                for (std::size_t k = 0; k < span.weights.size(); ++k) {
                    sum += span.weights[k] * in[(span.first + static_cast<int>(k)) * components + c];
                }
                out[x * components + c] = sum;
            }
        }
    }
    QImage target(width, height, source.format());
    if (target.isNull()) return target;
    std::vector<float> line(rowFloats);
    for (int y = 0; y < height; ++y) {
        const auto& span = rows[static_cast<std::size_t>(y)];
        std::fill(line.begin(), line.end(), 0.0f);
        for (std::size_t k = 0; k < span.weights.size(); ++k) {
            const float* in = narrow.data() + rowFloats * static_cast<std::size_t>(span.first + static_cast<int>(k));
            const float weight = span.weights[k];
            for (std::size_t i = 0; i < rowFloats; ++i) line[i] += weight * in[i];
        }
        uchar* out = target.scanLine(y);
        for (std::size_t i = 0; i < rowFloats; ++i) {
            // The half rounds to the nearest: 127.6 becomes 128.1 and is cut to 128. The cap holds
            // white at 255 even when float weights add up to slightly more than one.
            out[i] = static_cast<uchar>(std::min(255.0f, line[i] + 0.5f));  // sums are never negative
        }
    }
    return target;
}

}  // namespace vellumokit
