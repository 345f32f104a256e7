/*
 * Recognises a PDF page that shows nothing but one plain 8-bit gray or RGB image filling its crop
 * box, and turns that image's stored bytes into a QImage. The work is split in three: of() judges
 * the page and keeps a handle to the image stream with its filter, component count and size;
 * read() copies the still encoded bytes out through that handle; decode() is static and works on
 * such a copy alone, without the PDF. A page that departs from the expected form gives no result,
 * as does a QPDF exception in of() or read().
 */
#include "kits/vellumokit/render/FullPageImage.h"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kits/vellumokit/document/BoundedStreamData.h"
#include "kits/vellumokit/render/ImageHelpers.h"
#include "kits/vellumokit/squeeze/JpegCodec.h"

namespace vellumokit {

namespace {

// The page's content as operators with their operands.
class Operations : public QPDFObjectHandle::ParserCallbacks {
public:
    struct Operation {
        std::string name;
        std::vector<QPDFObjectHandle> operands;
    };
    std::vector<Operation> operations;
    // Also set for operands left over at the end, so it really means that the content is not of
    // the form sought.
    bool tooMany = false;

    // In a content stream the operands come before their operator, so they gather in pending_
    // until the operator arrives and takes them.
    void handleObject(QPDFObjectHandle object) override {
        if (tooMany) return;
        if (object.isOperator()) {
            operations.push_back({object.getOperatorValue(), std::move(pending_)});
            // A moved-from vector has no guaranteed content; clearing it makes the next operator
            // start with no operands.
            pending_.clear();
            // The content sought is four operations long.
            if (operations.size() > 4) tooMany = true;
        } else {
            pending_.push_back(object);
        }
    }
    void handleEOF() override {
        if (!pending_.empty()) tooMany = true;
    }

private:
    std::vector<QPDFObjectHandle> pending_;
};

// Absorbs the rounding of written numbers: 595.28 against 595.276 passes, 595.3 does not.
bool near(double a, double b) { return std::abs(a - b) <= 0.01; }

std::optional<double> number(QPDFObjectHandle object) {
    if (!object.isNumber()) return std::nullopt;
    return object.getNumericValue();
}

// The name of the image that "[q] W 0 0 H X Y cm /Name Do [Q]" draws over the box.
std::optional<std::string> fullPageDraw(std::vector<Operations::Operation>& ops, QPDFObjectHandle::Rectangle box) {
    std::size_t first = 0, last = ops.size();
    // For "q cm Do Q" the range shrinks from 0..4 to 1..3, leaving the two operations tested
    // below. A lone "q" fails here, because the last operation is then "q" itself and not "Q".
    if (last >= 1 && ops[0].name == "q") {
        if (ops[last - 1].name != "Q") return std::nullopt;
        first = 1;
        --last;
    }
    if (last - first != 2 || ops[first].name != "cm" || ops[first + 1].name != "Do") return std::nullopt;
    auto& m = ops[first].operands;
    auto& target = ops[first + 1].operands;
    if (m.size() != 6 || target.size() != 1 || !target[0].isName()) return std::nullopt;
    std::vector<double> v;
    for (auto& operand : m) {
        auto value = number(operand);
        if (!value) return std::nullopt;
        v.push_back(*value);
    }
    // An image is drawn in the unit square, so the matrix must scale it to the box and move it to
    // the lower left corner: a box of 0 0 612 792 needs 612 0 0 792 0 0. Mirrored, turned or
    // skewed images fail.
    if (!near(v[0], box.urx - box.llx) || !near(v[1], 0) || !near(v[2], 0) || !near(v[3], box.ury - box.lly) ||
        !near(v[4], box.llx) || !near(v[5], box.lly)) {
        return std::nullopt;
    }
    return target[0].getName();
}

bool isName(QPDFObjectHandle object, const char* name) { return object.isName() && object.getName() == name; }

}  // namespace

std::optional<FullPageImage> FullPageImage::of(QPDFPageObjectHelper page) {
    try {
        QPDFObjectHandle dict = page.getObjectHandle();
        QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
        // Full turns such as 360 or -720 leave the page upright and pass.
        if (rotate.isInteger() && rotate.getIntValue() % 360 != 0) return std::nullopt;
        if (dict.hasKey("/UserUnit")) return std::nullopt;
        QPDFObjectHandle annotations = dict.getKey("/Annots");
        // Annotations are painted over the content, so the image alone might not be what the page
        // shows.
        if (annotations.isArray() && annotations.getArrayNItems() > 0) return std::nullopt;
        // What PDFium shows is the crop box.
        QPDFObjectHandle box = page.getCropBox(false, false);
        if (!box.isRectangle()) return std::nullopt;

        Operations ops;
        if (BoundedStreamData::parsePageContents(page, &ops) != BoundedStreamData::Status::ok || ops.tooMany) {
            return std::nullopt;
        }
        const auto name = fullPageDraw(ops.operations, box.getArrayAsRectangle());
        if (!name) return std::nullopt;
        QPDFObjectHandle xobjects = page.getAttribute("/Resources", false).isDictionary()
                                              ? page.getAttribute("/Resources", false).getKey("/XObject")
                                              : QPDFObjectHandle::newNull();
        if (!xobjects.isDictionary()) return std::nullopt;
        QPDFObjectHandle image = xobjects.getKey(*name);
        if (!image.isStream()) return std::nullopt;
        QPDFObjectHandle info = image.getDict();
        if (!isName(info.getKey("/Subtype"), "/Image")) return std::nullopt;
        // These entries change how samples are read or blended, and decode() is told of none of
        // them. With a predictor in /DecodeParms, for instance, the inflated bytes would not be
        // plain pixel rows. An explicit null counts as absent.
        for (const char* key : {"/Decode", "/SMask", "/Mask", "/SMaskInData", "/DecodeParms", "/Alternates"}) {
            if (info.hasKey(key) && !info.getKey(key).isNull()) return std::nullopt;
        }
        if (info.getKey("/ImageMask").isBool() && info.getKey("/ImageMask").getBoolValue()) return std::nullopt;
        QPDFObjectHandle bits = info.getKey("/BitsPerComponent");
        QPDFObjectHandle width = info.getKey("/Width"), height = info.getKey("/Height");
        if (!bits.isInteger() || bits.getIntValue() != 8 || !width.isInteger() || !height.isInteger()) {
            return std::nullopt;
        }
        // Only the two device names are accepted; an array such as an ICCBased space leaves
        // components at 0 and is refused.
        QPDFObjectHandle space = info.getKey("/ColorSpace");
        int components = 0;
        if (isName(space, "/DeviceGray")) components = 1;
        if (isName(space, "/DeviceRGB")) components = 3;
        if (components == 0) return std::nullopt;

        QPDFObjectHandle filter = info.getKey("/Filter");
        if (filter.isArray()) {
            // A one-element array means the same as the bare name and an empty one means no
            // filter; a chain of filters is refused.
            if (filter.getArrayNItems() > 1) return std::nullopt;
            filter = filter.getArrayNItems() == 1 ? filter.getArrayItem(0) : QPDFObjectHandle::newNull();
        }
        FullPageImage result;
        if (filter.isNull()) {
            result.filter_ = Filter::none;
        } else if (isName(filter, "/FlateDecode")) {
            result.filter_ = Filter::flate;
        } else if (isName(filter, "/DCTDecode")) {
            result.filter_ = Filter::dct;
        } else {
            return std::nullopt;
        }
        const long long w = width.getIntValue(), h = height.getIntValue();
        // Checked while still long long, before the narrowing to int below.
        if (w < 1 || h < 1 || w > 30'000 || h > 30'000) return std::nullopt;
        result.stream_ = image;
        result.components_ = components;
        result.pixels_ = QSize(static_cast<int>(w), static_cast<int>(h));
        return result;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<FullPageImage::Encoded> FullPageImage::read() const {
    try {
        // Raw data still has its filter applied, which is why filter_ must travel with the bytes.
        auto data = stream_.getRawStreamData();
        Encoded encoded;
        encoded.bytes.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        encoded.filter = filter_;
        encoded.components = components_;
        encoded.pixels = pixels_;
        return encoded;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

// Exactly `size` bytes inflated, never more: the image's size bounds them.
bool inflateExactly(const std::string& input, unsigned char* output, std::size_t size) {
    z_stream z;
    // Zeroed allocator fields make zlib use its own defaults; inflateInit reads them.
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = output;
    z.avail_out = static_cast<uInt>(size);
    int status = Z_OK;
    while (status == Z_OK && z.avail_out > 0) status = inflate(&z, Z_NO_FLUSH);
    // A stream that ends early leaves avail_out above zero and fails. Z_OK with a full buffer is
    // accepted, so surplus data is simply not read.
    const bool complete = z.avail_out == 0 && (status == Z_OK || status == Z_STREAM_END);
    inflateEnd(&z);
    return complete;
}

}  // namespace

std::optional<QImage> FullPageImage::decode(const Encoded& encoded, double dpi) {
    if (encoded.pixels.isEmpty() || (encoded.components != 1 && encoded.components != 3)) return std::nullopt;
    const QImage::Format format = encoded.components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888;
    QImage image;
    if (encoded.filter == Filter::dct) {
        auto decoded = JpegCodec::decode(encoded.bytes, encoded.components);
        // The JPEG carries its own size, which may disagree with the image dictionary.
        if (!decoded || decoded->size() != encoded.pixels || decoded->format() != format) return std::nullopt;
        image = std::move(*decoded);
    } else {
        const std::size_t rowBytes = static_cast<std::size_t>(encoded.pixels.width()) * encoded.components;
        const std::size_t size = rowBytes * static_cast<std::size_t>(encoded.pixels.height());
        // The side limit in of() is not enough: 30,000 x 30,000 RGB needs 2.7 billion bytes and is
        // refused here, while the same size in gray needs 900 million and passes.
        if (size > (std::size_t(1) << 31)) return std::nullopt;
        std::string samples;
        if (encoded.filter == Filter::flate) {
            samples.resize(size);
            if (!inflateExactly(encoded.bytes, reinterpret_cast<unsigned char*>(samples.data()), size)) {
                return std::nullopt;
            }
        } else {
            // Surplus bytes after the last row are cut off; missing ones are an error.
            if (encoded.bytes.size() < size) return std::nullopt;
            samples = encoded.bytes.substr(0, size);
        }
        image = QImage(encoded.pixels, format);
        if (image.isNull()) return std::nullopt;
        // Copied row by row because QImage aligns scan lines to four bytes: five RGB pixels take
        // 15 bytes in samples but 16 in the image.
        for (int y = 0; y < image.height(); ++y) {
            std::memcpy(image.scanLine(y), samples.data() + rowBytes * static_cast<std::size_t>(y), rowBytes);
        }
    }
    setDpi(image, dpi);
    return image;
}

}  // namespace vellumokit
