/*
 * Reads, decodes and writes JPEG data through libjpeg, and reads the frame header by hand without
 * decoding. Both decode paths check their arguments, set up a DecodeState and share runDecode,
 * which fills a QImage or, when a sink is set, hands rows over one at a time. Encoding runs the
 * same way through EncodeState and runEncode. A fatal libjpeg error jumps back into the run
 * function, which destroys the codec object and returns false, so callers see a failure as an
 * empty result or false.
 */
#include "kits/vellumokit/squeeze/JpegCodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <vector>

namespace vellumokit {
namespace {

// libjpeg reports fatal errors through error_exit, which must not return:
// it jumps back to the call that set the point. Each state below lives in the
// caller's frame and is reached only through a reference, so nothing the jump
// skips has a destructor to run.
struct ErrorManager {
    // Must stay the first member: errorExit casts libjpeg's pointer to this base back to the whole
    // ErrorManager.
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void errorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }
// Warnings (extra bytes, a missing end marker) are what every reader accepts; no output for them.
void outputMessage(j_common_ptr) {}

void useErrorManager(jpeg_common_struct& info, ErrorManager& errors) {
    // jpeg_std_error fills in every handler, so the two replacements have to come after it.
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = errorExit;
    errors.base.output_message = outputMessage;
}

struct DecodeState {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    QImage image;
    std::vector<JSAMPROW> rows;
    // Rows handed on one by one instead of kept in `image`.
    const std::function<void(const uchar*)>* sink = nullptr;
    // Backs `rows` when there is a sink, and is reused for each batch, so a row's bytes last only
    // until the sink returns.
    std::vector<unsigned char> buffer;
    std::exception_ptr sinkFailure;  // rethrown once libjpeg's state is gone
};

bool runDecode(DecodeState& s, std::string_view jpeg, int components, int denominator) {
    useErrorManager(*reinterpret_cast<jpeg_common_struct*>(&s.info), s.errors);
    jpeg_create_decompress(&s.info);
    // Returns 0 when the point is set and 1 when errorExit jumps here from a later libjpeg call.
    // The codec object already exists by then, so it can be destroyed.
    if (setjmp(s.errors.jump)) {
        jpeg_destroy_decompress(&s.info);
        return false;
    }
    jpeg_mem_src(&s.info, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
    // The component count has to match the request: a four-component file, or a colour file asked
    // for as grey, is refused rather than converted.
    if (jpeg_read_header(&s.info, TRUE) != JPEG_HEADER_OK || s.info.num_components != components) {
        jpeg_destroy_decompress(&s.info);
        return false;
    }
    // Output settings go between the two calls: jpeg_read_header resets them to defaults and
    // jpeg_start_decompress fixes them.
    s.info.out_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    s.info.scale_num = 1;
    s.info.scale_denom = static_cast<unsigned>(denominator);
    s.info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&s.info);
    if (s.info.output_components != components) {
        jpeg_destroy_decompress(&s.info);
        return false;
    }
    // Callers can size their targets with scaledSize before decoding, so a result of any other
    // size counts as a failure.
    const QSize expected = JpegCodec::scaledSize(static_cast<int>(s.info.image_width),
                                                 static_cast<int>(s.info.image_height), denominator);
    if (static_cast<int>(s.info.output_width) != expected.width() ||
        static_cast<int>(s.info.output_height) != expected.height()) {
        jpeg_destroy_decompress(&s.info);
        return false;
    }
    // The batch height libjpeg prefers is known only after jpeg_start_decompress.
    s.rows.resize(std::max(1, s.info.rec_outbuf_height));
    const std::size_t rowBytes = static_cast<std::size_t>(s.info.output_width) * static_cast<std::size_t>(components);
    if (s.sink) {
        s.buffer.resize(rowBytes * s.rows.size());
        for (std::size_t i = 0; i < s.rows.size(); ++i) s.rows[i] = s.buffer.data() + rowBytes * i;
    } else {
        s.image = QImage(static_cast<int>(s.info.output_width), static_cast<int>(s.info.output_height),
                         components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
        if (s.image.isNull()) {
            jpeg_destroy_decompress(&s.info);
            return false;
        }
    }
    while (s.info.output_scanline < s.info.output_height) {
        const auto first = s.info.output_scanline;
        const auto count = std::min<JDIMENSION>(static_cast<JDIMENSION>(s.rows.size()), s.info.output_height - first);
        if (!s.sink) {
            // libjpeg writes straight into the image. Each address comes from scanLine because
            // QImage pads its rows to four bytes.
            for (JDIMENSION i = 0; i < count; ++i) s.rows[i] = s.image.scanLine(static_cast<int>(first + i));
        }
        // May deliver fewer rows than asked for. It advances output_scanline itself, which moves
        // the loop on, and the sink gets just the `read` rows.
        const auto read = jpeg_read_scanlines(&s.info, s.rows.data(), count);
        if (s.sink) {
            // What the sink throws must not pass through libjpeg's frames.
            try {
                for (JDIMENSION i = 0; i < read; ++i) (*s.sink)(s.rows[i]);
            } catch (...) {
                s.sinkFailure = std::current_exception();
                jpeg_destroy_decompress(&s.info);
                return false;
            }
        }
    }
    jpeg_finish_decompress(&s.info);
    jpeg_destroy_decompress(&s.info);
    return true;
}

struct EncodeState {
    jpeg_compress_struct info{};
    ErrorManager errors{};
    // Null with size 0 makes jpeg_mem_dest allocate the buffer; encode() frees it.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

bool runEncode(EncodeState& s, const QImage& image, int quality, bool progressive) {
    const bool grey = image.format() == QImage::Format_Grayscale8;
    useErrorManager(*reinterpret_cast<jpeg_common_struct*>(&s.info), s.errors);
    jpeg_create_compress(&s.info);
    if (setjmp(s.errors.jump)) {
        jpeg_destroy_compress(&s.info);
        return false;
    }
    jpeg_mem_dest(&s.info, &s.buffer, &s.size);
    s.info.image_width = static_cast<JDIMENSION>(image.width());
    s.info.image_height = static_cast<JDIMENSION>(image.height());
    s.info.input_components = grey ? 1 : 3;
    s.info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // Needs in_color_space set first and overwrites the other parameters, so quality, sampling and
    // progression all follow it.
    jpeg_set_defaults(&s.info);
    jpeg_set_quality(&s.info, quality, TRUE);
    s.info.optimize_coding = TRUE;
    s.info.dct_method = JDCT_ISLOW;
    // With neither marker, a decoder falls back on its default for three components, YCbCr, which
    // is what jpeg_set_defaults picks for RGB input.
    s.info.write_JFIF_header = FALSE;
    s.info.write_Adobe_marker = FALSE;
    if (!grey) {
        // 4:2:0: the eye resolves colour at half the detail of brightness.
        s.info.comp_info[0].h_samp_factor = 2;
        s.info.comp_info[0].v_samp_factor = 2;
        // Against the 2 by 2 of component 0, a factor of 1 stores one colour sample for every four
        // pixels.
        s.info.comp_info[1].h_samp_factor = s.info.comp_info[1].v_samp_factor = 1;
        s.info.comp_info[2].h_samp_factor = s.info.comp_info[2].v_samp_factor = 1;
    }
    if (progressive) jpeg_simple_progression(&s.info);
    jpeg_start_compress(&s.info, TRUE);
    while (s.info.next_scanline < s.info.image_height) {
        // The cast only satisfies libjpeg's signature; the row is read, not changed.
        JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(static_cast<int>(s.info.next_scanline)));
        jpeg_write_scanlines(&s.info, &row, 1);
    }
    jpeg_finish_compress(&s.info);
    jpeg_destroy_compress(&s.info);
    return true;
}

}  // namespace

// Walks the marker segments from the start of the image to the first frame header; none if the
// data breaks the marker structure or ends before one.
std::optional<JpegCodec::Frame> JpegCodec::frame(std::string_view data) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
    if (data.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return std::nullopt;
    std::size_t i = 2;
    while (i + 4 <= data.size()) {
        if (byte(i) != 0xFF) return std::nullopt;
        const unsigned char marker = byte(i + 1);
        // Fill byte: step by one, so that this 0xFF can be the prefix of the real marker.
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        // These markers stand alone, with no length field to skip.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        const std::size_t length = (std::size_t(byte(i + 2)) << 8) | byte(i + 3);
        // C4, C8 and CC lie in the frame header range but are not frame headers.
        const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            // The header is read up to the component count at i + 9. Values are big-endian: 04 B0
            // at i + 5 is a height of 1200.
            if (i + 10 > data.size()) return std::nullopt;
            Frame frame;
            frame.height = (byte(i + 5) << 8) | byte(i + 6);
            frame.width = (byte(i + 7) << 8) | byte(i + 8);
            frame.components = byte(i + 9);
            frame.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            return frame;
        }
        if (length < 2) return std::nullopt;
        // The length counts its own two bytes but not the marker: 00 10 is 16, so i moves by 18. A
        // jump past the end just ends the loop.
        i += 2 + length;
    }
    return std::nullopt;
}

// For example, a width of 1001 at denominator 8 gives 1008 / 8 = 126, where plain division would
// give 125.
QSize JpegCodec::scaledSize(int width, int height, int denominator) {
    // libjpeg rounds the reduced size up.
    return QSize((width + denominator - 1) / denominator, (height + denominator - 1) / denominator);
}

std::optional<QImage> JpegCodec::decode(std::string_view jpeg, int components, int denominator) {
    if ((components != 1 && components != 3) ||
        (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8))
        return std::nullopt;
    DecodeState state;
    if (!runDecode(state, jpeg, components, denominator)) return std::nullopt;
    return std::move(state.image);
}

// Rows arrive from the top, packed without padding, as AreaResampler::addRow takes them. When this
// returns false or throws, some rows may already have been handed on.
bool JpegCodec::decodeRows(std::string_view jpeg, int components, int denominator,
                           const std::function<void(const uchar*)>& row) {
    if ((components != 1 && components != 3) ||
        (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8))
        return false;
    DecodeState state;
    state.sink = &row;
    const bool ok = runDecode(state, jpeg, components, denominator);
    if (state.sinkFailure) std::rethrow_exception(state.sinkFailure);
    return ok;
}

std::optional<std::string> JpegCodec::encode(const QImage& image, int quality, bool progressive) {
    if (image.isNull() || (image.format() != QImage::Format_Grayscale8 && image.format() != QImage::Format_RGB888))
        return std::nullopt;
    EncodeState state;
    const bool ok = runEncode(state, image, quality, progressive);
    std::optional<std::string> result;
    // The bytes are copied into the string before the C buffer is freed.
    if (ok && state.buffer) result.emplace(reinterpret_cast<const char*>(state.buffer), state.size);
    std::free(state.buffer);  // jpeg_mem_dest's buffer, also after a failure
    return result;
}

}  // namespace vellumokit
