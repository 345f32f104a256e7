#pragma once

#include <QImage>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vellumokit {

// JPEG through libjpeg(-turbo) itself rather than Qt's image plugin, which
// can neither decode at a reduced scale nor write progressive files with
// optimised tables in one go. Every call is self-contained, so images are
// coded on several threads at once.
class JpegCodec {
public:
    struct Frame {
        int components = 0;
        int width = 0;
        int height = 0;
        bool progressive = false;
    };
    // What the frame header declares; none for data that is no JPEG.
    static std::optional<Frame> frame(std::string_view jpeg);

    // Decodes to Format_Grayscale8 (1 component) or Format_RGB888 (3), at
    // 1/`scaleDenominator` of the size (1, 2, 4 or 8; the IDCT does the
    // reduction, far cheaper than decoding everything and averaging after).
    // None when the data is no JPEG of that many components, or broken.
    static std::optional<QImage> decode(std::string_view jpeg, int components, int scaleDenominator = 1);
    // The same, row by row from the top, each row (width × components
    // bytes) handed to `row` as soon as it is decoded, so that the whole
    // image is never held; the size is scaledSize()'s. False as decode()
    // fails (rows may have been handed on before the damage was found).
    static bool decodeRows(std::string_view jpeg, int components, int scaleDenominator,
                           const std::function<void(const uchar*)>& row);
    // The size decode() produces for that reduction.
    static QSize scaledSize(int width, int height, int scaleDenominator);

    // Baseline or progressive, always with Huffman tables optimised for the
    // image, colour as YCbCr 4:2:0, no JFIF or Adobe segment (the PDF image
    // dictionary says all that). Format_Grayscale8 or Format_RGB888 only.
    static std::optional<std::string> encode(const QImage& image, int quality, bool progressive);
};

}  // namespace vellumokit
