/*
 * Turns encoded bytes into QImages that each carry a resolution. The file path reads the whole
 * file and hands it to the path for bytes, which looks at the first four bytes and sends TIFFs to
 * libtiff and the rest to QImageReader. Both decoders check their size limits, then stamp the
 * resolution onto the pixels as dots per metre, so that readers of a representation need no second
 * source for it. Failures travel back as an empty optional with a text that is handed to the
 * caller only if asked for.
 */
#include "platform/ui/Image.h"

#include <tiffio.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

namespace platform {
namespace {

constexpr double kInchesPerMetre = 39.37007874015748;
constexpr double kDefaultDpi = 72.0;
// Rows decoded at a time from a TIFF page, so a tall bilevel scan needs only
// its 8-bit image and a small strip of 32-bit pixels.
constexpr std::size_t kStripBytes = 4u << 20;

// Keeps NaN, infinities and values outside 1 to 20000 from becoming a resolution; callers then
// fall back to kDefaultDpi.
std::optional<double> plausible(double value) {
    if (!std::isfinite(value) || value < 1 || value > 20000) return std::nullopt;
    return value;
}

// QImage stores whole dots per metre, so 72 dpi becomes 2834.6 and is kept as 2835. The floor of 1
// matters because Image::dpi() takes 0 or less to mean that no resolution is known.
void setDpi(QImage& image, double dotsPerInch) {
    const int perMetre = std::max(1, int(std::lround(dotsPerInch * kInchesPerMetre)));
    image.setDotsPerMeterX(perMetre);
    image.setDotsPerMeterY(perMetre);
}

// What a fresh QImage gets; Qt's readers leave it in place when the data
// stores no resolution.
int qtDefaultDotsPerMeter() {
    static const int value = QImage(1, 1, QImage::Format_RGB32).dotsPerMeterX();
    return value;
}

// Qt's limit in bytes; 0 when it is off.
std::uint64_t allocationLimitBytes() {
    // Widened before multiplying, so that a large limit in megabytes does not overflow an int.
    return std::uint64_t(std::max(0, QImageReader::allocationLimit())) * 1024u * 1024u;
}

// Classic TIFF and BigTIFF, each in little and big endian. The lengths are passed explicitly
// because the signatures contain a zero byte, at which a plain C string would end.
bool isTIFF(const QByteArray& data) {
    return data.startsWith(QByteArray("II*\0", 4)) || data.startsWith(QByteArray("MM\0*", 4)) ||
           data.startsWith(QByteArray("II+\0", 4)) || data.startsWith(QByteArray("MM\0+", 4));
}

// --- TIFF through libtiff, page by page, from memory ---

struct MemoryFile {
    const QByteArray* data;
    toff_t position = 0;
};

// Gives a short count near the end and 0 at or past it. The position has to be compared first:
// seekMemory() lets it go beyond the data, and the unsigned subtraction below would then wrap.
tmsize_t readMemory(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    const toff_t total = toff_t(file->data->size());
    if (size <= 0 || file->position >= total) return 0;
    const tmsize_t count = tmsize_t(std::min<toff_t>(toff_t(size), total - file->position));
    std::memcpy(buffer, file->data->constData() + file->position, std::size_t(count));
    file->position += toff_t(count);
    return count;
}

// libtiff wants a full set of callbacks even for reading; this one reports that nothing was
// written.
tmsize_t writeNothing(thandle_t, void*, tmsize_t) { return 0; }

// A wrapped negative offset still works through unsigned addition: from position 100, an offset of
// -8 gives 92. SEEK_SET keeps the base at 0.
toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    const toff_t total = toff_t(file->data->size());
    toff_t base = 0;
    if (whence == SEEK_CUR) base = file->position;
    if (whence == SEEK_END) base = total;
    // Offsets are unsigned here; a negative one arrives wrapped around.
    file->position = base + offset;
    return file->position;
}

// The bytes belong to the caller of readTIFF(), so closing releases nothing.
int closeNothing(thandle_t) { return 0; }
toff_t sizeOfMemory(thandle_t handle) { return toff_t(static_cast<MemoryFile*>(handle)->data->size()); }
// Returning 0 says that mapping is not available, which leaves libtiff reading through
// readMemory().
int mapNothing(thandle_t, void**, toff_t*) { return 0; }
void unmapNothing(thandle_t, void*, toff_t) {}

// libtiff's messages go into the error text instead of standard error.
int keepError(TIFF*, void* userData, const char* module, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    auto* error = static_cast<QString*>(userData);
    // Only the first message is kept, since later ones often just follow from it.
    if (error->isEmpty()) *error = QString::fromUtf8(module != nullptr ? module : "TIFF") + QStringLiteral(": ") + QString::fromUtf8(text);
    return 1;
}
int dropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Uses the horizontal resolution alone. Per centimetre, 118.11 times 2.54 gives 300 dpi; with no
// absolute unit the number is only an aspect ratio and counts as none.
std::optional<double> tiffDpi(TIFF* tiff) {
    float x = 0;
    std::uint16_t unit = RESUNIT_INCH;
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) != 1) return std::nullopt;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit == RESUNIT_CENTIMETER) return plausible(double(x) * 2.54);
    if (unit == RESUNIT_INCH) return plausible(double(x));
    return std::nullopt;
}

// Decodes the current directory of the handle through libtiff's RGBA interface, strip by strip,
// into one QImage. An error text already set by an earlier step is kept where libtiff's decoding
// fails.
std::optional<QImage> readTIFFPage(TIFF* tiff, QString& error) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t samples = 1;
    std::uint16_t extraCount = 0;
    std::uint16_t* extraTypes = nullptr;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    // A quarter of the int range keeps a row of 4-byte pixels countable in an int.
    if (width == 0 || height == 0 || width > std::uint32_t(std::numeric_limits<int>::max() / 4) ||
        height > std::uint32_t(std::numeric_limits<int>::max())) {
        error = QStringLiteral("TIFF page without a usable size");
        return std::nullopt;
    }
    // Bilevel and grey pages stay 8-bit; palettes and colour become 32-bit.
    const bool grey = samples == 1 && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
    const bool alpha = extraCount > 0;
    // Computed in 64 bits and checked before anything is allocated: 40000 x 30000 px needs 1.2 GB
    // as grey but 4.8 GB as colour, which 32 bits could not hold.
    const std::uint64_t bytes = std::uint64_t(width) * height * (grey ? 1 : 4);
    const std::uint64_t limit = allocationLimitBytes();
    if (limit > 0 && bytes > limit) {
        error = QStringLiteral("TIFF page of %1 x %2 px exceeds the image allocation limit").arg(width).arg(height);
        return std::nullopt;
    }
    char message[1024] = {};
    TIFFRGBAImage decoder;
    // The decoder needs TIFFRGBAImageEnd() only once Begin has succeeded, so this exit goes
    // without it while later ones must call it.
    if (TIFFRGBAImageOK(tiff, message) != 1 || TIFFRGBAImageBegin(&decoder, tiff, 0, message) != 1) {
        if (error.isEmpty()) error = QString::fromUtf8(message);
        return std::nullopt;
    }
    // libtiff would otherwise deliver rows bottom up; the copy below takes row 0 of a strip as its
    // topmost.
    decoder.req_orientation = ORIENTATION_TOPLEFT;
    QImage image(int(width), int(height),
                 grey ? QImage::Format_Grayscale8 : (alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32));
    if (image.isNull()) {
        TIFFRGBAImageEnd(&decoder);
        error = QStringLiteral("no memory for a TIFF page");
        return std::nullopt;
    }
    // A width of 2000 px takes 8000 bytes a row, so 524 rows fit into 4 MiB. Rows wider than the
    // strip size would give 0 and an endless loop, hence at least 1.
    const std::uint32_t rowsPerStrip = std::max<std::uint32_t>(1, std::uint32_t(kStripBytes / (std::size_t(width) * 4)));
    std::vector<std::uint32_t> strip(std::size_t(width) * std::min(rowsPerStrip, height));
    bool ok = true;
    for (std::uint32_t top = 0; ok && top < height; top += rowsPerStrip) {
        const std::uint32_t rows = std::min(rowsPerStrip, height - top);
        // Moves the decoder's window down the page; the last strip takes only the rows left, so
        // 1200 rows in strips of 524 go as 524, 524 and 152.
        decoder.row_offset = int(top);
        decoder.col_offset = 0;
        ok = TIFFRGBAImageGet(&decoder, strip.data(), width, rows) == 1;
        for (std::uint32_t y = 0; ok && y < rows; ++y) {
            const std::uint32_t* source = strip.data() + std::size_t(y) * width;
            uchar* line = image.scanLine(int(top + y));
            if (grey) {
                // Red, green and blue are equal for grey, and libtiff has already turned
                // min-is-white pages round, so 0 is black here.
                for (std::uint32_t x = 0; x < width; ++x) line[x] = uchar(TIFFGetR(source[x]));
            } else {
                auto* target = reinterpret_cast<QRgb*>(line);
                for (std::uint32_t x = 0; x < width; ++x) {
                    const std::uint32_t p = source[x];
                    // libtiff packs its pixels in another channel order than QRgb, so they cannot
                    // be copied as they are. Its colours are already multiplied by alpha, as the
                    // premultiplied format expects.
                    target[x] = qRgba(int(TIFFGetR(p)), int(TIFFGetG(p)), int(TIFFGetB(p)), alpha ? int(TIFFGetA(p)) : 255);
                }
            }
        }
    }
    TIFFRGBAImageEnd(&decoder);
    if (!ok) {
        if (error.isEmpty()) error = QStringLiteral("damaged TIFF page");
        return std::nullopt;
    }
    setDpi(image, tiffDpi(tiff).value_or(kDefaultDpi));
    return image;
}

// The handle keeps pointers to `file` and `error`, so both must live until TIFFClose().
std::optional<Image> readTIFF(const QByteArray& data, QString& error) {
    MemoryFile file{&data};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, keepError, &error);
    TIFFOpenOptionsSetWarningHandlerExtR(options, dropWarning, nullptr);
    const std::uint64_t limit = allocationLimitBytes();
    // Bounds libtiff's own single allocations too, which the page size check does not see.
    if (limit > 0) TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(limit));
    TIFF* tiff = TIFFClientOpenExt("image", "rm", &file, readMemory, writeNothing, seekMemory, closeNothing,
                                   sizeOfMemory, mapNothing, unmapNothing, options);
    // The open call has taken over the settings, so the options can go whether it succeeded or
    // not.
    TIFFOpenOptionsFree(options);
    if (tiff == nullptr) {
        if (error.isEmpty()) error = QStringLiteral("no TIFF");
        return std::nullopt;
    }
    Image image;
    // A page that does not read ends the pages; those before it count.
    do {
        QString pageError;
        auto page = readTIFFPage(tiff, pageError);
        if (!page) {
            // libtiff's messages land in `error`, not in `pageError`; the page's own reason is
            // used when libtiff said nothing.
            if (image.isEmpty()) error = error.isEmpty() ? pageError : error;
            break;
        }
        image.addRepresentation(std::move(*page));
    } while (TIFFReadDirectory(tiff) == 1);
    TIFFClose(tiff);
    if (image.isEmpty()) return std::nullopt;
    return image;
}

std::optional<Image> readWithQt(const QByteArray& data, QString& error) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the stored orientation, so width and height are those of the upright picture.
    reader.setAutoTransform(true);
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        error = reader.errorString();
        return std::nullopt;
    }
    // A value equal to Qt's default counts as not stored and becomes 72 dpi.
    const int perMetre = image.dotsPerMeterX();
    const auto stored = perMetre > 0 && perMetre != qtDefaultDotsPerMeter() ? plausible(perMetre / kInchesPerMetre)
                                                                            : std::nullopt;
    // Going through Image::dpi() snaps to whole values, and setDpi() gives both axes the
    // horizontal resolution.
    setDpi(image, stored ? Image::dpi(image) : kDefaultDpi);
    return Image(std::move(image));
}

}  // namespace

Image::Image(QImage representation) { addRepresentation(std::move(representation)); }

// Null images are dropped, so isEmpty() also holds for an Image made from a null QImage.
void Image::addRepresentation(QImage representation) {
    if (!representation.isNull()) representations_.push_back(std::move(representation));
}

std::optional<Image> Image::fromData(const QByteArray& data, QString* error) {
    QString reason;
    std::optional<Image> image;
    if (data.isEmpty()) {
        reason = QStringLiteral("no data");
    } else if (isTIFF(data)) {
        image = readTIFF(data, reason);
    } else {
        image = readWithQt(data, reason);
    }
    // `error` is left untouched on success.
    if (!image && error != nullptr) *error = reason;
    return image;
}

std::optional<Image> Image::fromFile(const std::filesystem::path& path, QString* error) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        if (error != nullptr) *error = file.errorString();
        return std::nullopt;
    }
    return fromData(file.readAll(), error);
}

double Image::dpi(const QImage& representation) {
    if (representation.dotsPerMeterX() <= 0) return kDefaultDpi;
    const double value = representation.dotsPerMeterX() / kInchesPerMetre;
    const double whole = std::round(value);
    // Rounding to whole dots per metre shifts a value by at most 0.5 / 39.37, about 0.0127 dpi,
    // just under this tolerance. 150 dpi is stored as 5906, reads as 150.012 and comes back as
    // 150, while 72.5 reads as 72.49 and stays a fraction.
    return std::abs(value - whole) < 0.015 ? whole : value;
}

std::string Image::description() const {
    if (representations_.empty()) return "Image(no representation)";
    const QImage& first = representations_.front();
    // One decimal is enough for a log line, and %g drops a trailing zero: 72.4916 prints as 72.5,
    // 72 as 72.
    const double resolution = std::round(dpi(first) * 10) / 10;
    char number[32];
    std::snprintf(number, sizeof number, "%g", resolution);
    const std::string size = std::to_string(first.width()) + " x " + std::to_string(first.height()) + " px, " + number +
                             " dpi";
    if (representations_.size() == 1) return "Image(1 representation, " + size + ")";
    return "Image(" + std::to_string(representations_.size()) + " representations, the first " + size + ")";
}

}  // namespace platform
