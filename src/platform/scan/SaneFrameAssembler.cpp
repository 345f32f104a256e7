/*
 * Builds one page's QImage from raw SANE data. Each frame goes through beginFrame, then append as
 * often as data comes, then endFrame; image turns the result into a picture. beginFrame sets
 * current_, which picks the buffer that append fills: single_ for gray or RGB, one of channels_
 * for a three-pass colour. first_ keeps the first frame's parameters, which later frames must
 * match and from which the line count and pixel layout are worked out.
 */
#include "platform/scan/SaneFrameAssembler.h"

#include <QColor>
#include <cstring>

#include "platform/scan/ScanError.h"

namespace platform {
namespace {

// The least a line can take without padding: 10 gray pixels at depth 1 need (10 + 7) / 8 = 2
// bytes, 10 RGB pixels at depth 16 need 30 * 2 = 60. The 64-bit product keeps very wide lines from
// overflowing.
std::int64_t neededBytesPerLine(const SANE_Parameters& p) {
    const std::int64_t samples = std::int64_t(p.pixels_per_line) * (p.format == SANE_FRAME_RGB ? 3 : 1);
    return p.depth == 1 ? (samples + 7) / 8 : samples * (p.depth / 8);
}

int channelOf(SANE_Frame format) {
    switch (format) {
    case SANE_FRAME_RED: return 0;
    case SANE_FRAME_GREEN: return 1;
    case SANE_FRAME_BLUE: return 2;
    default: return -1;
    }
}

// Sample n of a line at the depth, scaled to 16 bits.
quint16 sample16(const uchar* line, std::int64_t n, int depth) {
    if (depth == 1) return (line[n / 8] & (0x80 >> (n % 8))) ? 0xffff : 0;
    // 257 stretches 0 to 255 over the full range, as 255 * 257 = 65535. The high byte stays the
    // original value, so the shift by 8 in image gives it back exactly.
    if (depth == 8) return quint16(line[n]) * 257;
    quint16 value;
    // Copied bytewise because the line may start at an odd address.
    std::memcpy(&value, line + 2 * n, 2);
    return value;
}

}  // namespace

bool SaneFrameAssembler::parametersAddUp(const SANE_Parameters& p) {
    if (p.depth != 1 && p.depth != 8 && p.depth != 16) return false;
    if (p.pixels_per_line <= 0 || p.bytes_per_line <= 0) return false;
    // A height of -1 means not known yet; zero and other negative values are refused.
    if (p.lines < -1 || p.lines == 0) return false;
    if (p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB && channelOf(p.format) < 0) return false;
    // A line may be longer than needed, since backends can pad it, but never shorter: image reads
    // a full width from each line.
    return p.bytes_per_line >= neededBytesPerLine(p);
}

SaneFrameAssembler::Result SaneFrameAssembler::beginFrame(const SANE_Parameters& p) {
    if (!parametersAddUp(p)) return Result::inconsistent;
    // A page of unknown height passes here and is held to the limit by append instead.
    if (p.lines > 0 && std::int64_t(p.bytes_per_line) * p.lines > kMaxPageBytes) return Result::tooLarge;
    const int channel = channelOf(p.format);
    // The first frame decides whether the page is three-pass. For later ones channel < 0 is tested
    // before seen_[channel], which would otherwise be read at index -1.
    if (!first_) {
        first_ = p;
        threePass_ = channel >= 0;
        if (threePass_ && p.depth == 1) return Result::inconsistent;
    } else {
        // Only three-pass pages have more than one frame, all of one size.
        if (!threePass_ || channel < 0 || seen_[channel] || p.depth != first_->depth ||
            p.pixels_per_line != first_->pixels_per_line || p.bytes_per_line != first_->bytes_per_line ||
            p.lines != first_->lines) {
            return Result::inconsistent;
        }
    }
    if (threePass_ && channel >= 0) seen_[channel] = true;
    current_ = channel;
    lastFrame_ = p.last_frame != 0;
    return Result::ok;
}

SaneFrameAssembler::Result SaneFrameAssembler::append(const SANE_Byte* data, std::size_t length) {
    QByteArray& target = current_ >= 0 ? channels_[current_] : single_;
    // The limit covers the page as a whole, so the three channels count together. Data that would
    // pass it is not stored.
    std::int64_t total = single_.size();
    for (const auto& channel : channels_) total += channel.size();
    if (total + std::int64_t(length) > kMaxPageBytes) return Result::tooLarge;
    target.append(reinterpret_cast<const char*>(data), qsizetype(length));
    return Result::ok;
}

void SaneFrameAssembler::endFrame() {
    // Three-pass pages are complete with their last frame, whatever the order.
    if (lastFrame_) complete_ = true;
}

// Needs first_ to be set; its bytes_per_line is above zero because beginFrame checked it. The
// division drops an unfinished line: 1050 bytes at 100 per line give 10 lines. For three passes
// the longest channel counts, and a declared height is the upper bound.
int SaneFrameAssembler::lineCount() const {
    const SANE_Parameters& p = *first_;
    std::int64_t bytes = single_.size();
    if (threePass_) {
        bytes = channels_[0].size();
        for (const auto& channel : channels_) bytes = std::max<std::int64_t>(bytes, channel.size());
    }
    std::int64_t lines = bytes / p.bytes_per_line;
    if (p.lines > 0) lines = std::min<std::int64_t>(lines, p.lines);
    return int(lines);
}

std::optional<QImage> SaneFrameAssembler::image(double dotsPerInch) const {
    if (!first_) return std::nullopt;
    const SANE_Parameters& p = *first_;
    const int width = p.pixels_per_line;
    const int height = lineCount();
    if (height <= 0) return std::nullopt;
    const bool color = threePass_ || p.format == SANE_FRAME_RGB;

    QImage image;
    if (!color && p.depth == 1) {
        image = QImage(width, height, QImage::Format_Mono);
        if (image.isNull()) return std::nullopt;
        // SANE's set bit means black, so index 1 is black and the bits can be copied unchanged.
        image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        const std::int64_t bytes = (width + 7) / 8;
        for (int y = 0; y < height; ++y) {
            // Lines are copied singly because QImage pads its rows to 4 bytes while SANE has its
            // own line length.
            std::memcpy(image.scanLine(y), single_.constData() + std::int64_t(y) * p.bytes_per_line, bytes);
        }
    } else if (!color) {
        image = QImage(width, height, p.depth == 16 ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8);
        if (image.isNull()) return std::nullopt;
        const std::int64_t bytes = std::int64_t(width) * (p.depth / 8);
        for (int y = 0; y < height; ++y) {
            std::memcpy(image.scanLine(y), single_.constData() + std::int64_t(y) * p.bytes_per_line, bytes);
        }
    } else {
        const bool deep = p.depth == 16;
        // RGBX64 takes four 16-bit values per pixel, the last one unused and filled with 0xffff
        // below; RGB888 takes three bytes.
        image = QImage(width, height, deep ? QImage::Format_RGBX64 : QImage::Format_RGB888);
        if (image.isNull()) return std::nullopt;
        for (int y = 0; y < height; ++y) {
            const std::int64_t offset = std::int64_t(y) * p.bytes_per_line;
            // A three-pass channel that came short is black from there on.
            auto channelLine = [&](int c) -> const uchar* {
                const QByteArray& data = channels_[c];
                return offset + p.bytes_per_line <= data.size()
                           ? reinterpret_cast<const uchar*>(data.constData() + offset)
                           : nullptr;
            };
            const uchar* line = threePass_ ? nullptr : reinterpret_cast<const uchar*>(single_.constData() + offset);
            const uchar* planes[3] = {threePass_ ? channelLine(0) : nullptr, threePass_ ? channelLine(1) : nullptr,
                                      threePass_ ? channelLine(2) : nullptr};
            uchar* out = image.scanLine(y);
            for (int x = 0; x < width; ++x) {
                quint16 rgb[3];
                for (int c = 0; c < 3; ++c) {
                    if (threePass_) {
                        rgb[c] = planes[c] ? sample16(planes[c], x, p.depth) : 0;
                    } else {
                        // RGB samples lie interleaved: green (c = 1) of pixel 2 is sample 2 * 3 +
                        // 1 = 7.
                        rgb[c] = sample16(line, std::int64_t(x) * 3 + c, p.depth);
                    }
                }
                if (deep) {
                    quint16* pixel = reinterpret_cast<quint16*>(out) + 4 * x;
                    pixel[0] = rgb[0];
                    pixel[1] = rgb[1];
                    pixel[2] = rgb[2];
                    pixel[3] = 0xffff;
                } else {
                    out[3 * x] = uchar(rgb[0] >> 8);
                    out[3 * x + 1] = uchar(rgb[1] >> 8);
                    out[3 * x + 2] = uchar(rgb[2] >> 8);
                }
            }
        }
    }
    if (dotsPerInch > 0) {
        // An inch is 0.0254 m, so 300 dpi becomes 11811 dots per metre. Zero or less leaves Qt's
        // default resolution.
        const int dotsPerMeter = qRound(dotsPerInch / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
    }
    return image;
}

}  // namespace platform
