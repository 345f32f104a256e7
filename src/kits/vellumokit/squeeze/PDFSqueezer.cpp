#include "kits/vellumokit/squeeze/PDFSqueezer.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <leptonica/allheaders.h>
#include <zlib.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <map>
#include <set>

#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/document/BoundedStreamData.h"
#include "kits/vellumokit/render/ImageHelpers.h"

namespace vellumokit {
namespace {

// Marks an image we wrote, with the dpi and quality it was written for, so
// that squeezing the same pages again does not re-encode it once more and
// lose quality at every commit.
constexpr const char* kSqueezedKey = "/VellumoSqueezed";
// Decoded images above this many pixels are kept rather than held in memory.
constexpr std::int64_t kMaxPixels = 100'000'000;
// Forms nested deeper than this are not followed (hostile files).
constexpr int kMaxFormDepth = 16;
// Resampling that would keep at least this share of the pixels per axis is
// not worth the blur; the image is only re-encoded.
constexpr double kResampleThreshold = 0.97;

struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    // this x other, in PDF's row-vector convention (other applied after this)
    Matrix times(const Matrix& o) const {
        return {a * o.a + b * o.c,       a * o.b + b * o.d,       c * o.a + d * o.c,
                c * o.b + d * o.d,       e * o.a + f * o.c + o.e, e * o.b + f * o.d + o.f};
    }
};

std::optional<Matrix> matrixFrom(const std::vector<QPDFObjectHandle>& operands) {
    if (operands.size() < 6) return std::nullopt;
    std::array<double, 6> v{};
    for (std::size_t i = 0; i < 6; ++i) {
        auto o = operands[operands.size() - 6 + i];
        if (!o.isNumber()) return std::nullopt;
        v[i] = o.getNumericValue();
    }
    return Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

std::optional<Matrix> matrixFrom(QPDFObjectHandle array) {
    if (!array.isArray()) return std::nullopt;
    return matrixFrom(array.getArrayAsVector());
}

// What the pages ask of one image.
struct ImageUse {
    QPDFObjectHandle image;
    double widthPoints = 0;   // largest extent of the image's x axis on any page
    double heightPoints = 0;  // largest extent of its y axis
    std::optional<ZedodAZASqueezeMode> mode;  // gentlest mode of the pages drawing it
    bool keep = false;        // drawn by a page that has no mode
};

using ImageUses = std::map<QPDFObjGen, ImageUse>;

bool isSubtype(QPDFObjectHandle stream, const char* subtype) {
    if (!stream.isStream()) return false;
    auto dict = stream.getDict();
    auto value = dict.getKey("/Subtype");
    return value.isName() && value.getName() == subtype;
}

void record(ImageUses& uses, QPDFObjectHandle image, const Matrix& ctm,
            const std::optional<ZedodAZASqueezeMode>& mode) {
    auto& use = uses[image.getObjGen()];
    if (!use.image.isInitialized()) use.image = image;
    use.widthPoints = std::max(use.widthPoints, std::hypot(ctm.a, ctm.b));
    use.heightPoints = std::max(use.heightPoints, std::hypot(ctm.c, ctm.d));
    if (!mode) {
        use.keep = true;
    } else if (!use.mode) {
        use.mode = mode;
    } else {
        use.mode->dpi = std::max(use.mode->dpi, mode->dpi);
        use.mode->quality = std::max(use.mode->quality, mode->quality);
    }
}

// Follows q/Q/cm and Do through a content stream and the forms it draws.
class DrawnImages : public QPDFObjectHandle::ParserCallbacks {
public:
    DrawnImages(ImageUses& uses, QPDFObjectHandle resources, Matrix ctm,
                const std::optional<ZedodAZASqueezeMode>& mode, std::set<QPDFObjGen>& openForms, int depth)
        : uses_(uses), resources_(resources), ctm_(ctm), mode_(mode), openForms_(openForms), depth_(depth) {}

    void handleObject(QPDFObjectHandle object, size_t, size_t) override {
        if (!object.isOperator()) {
            operands_.push_back(object);
            if (operands_.size() > 64) operands_.erase(operands_.begin());
            return;
        }
        const std::string op = object.getOperatorValue();
        if (op == "q") {
            stack_.push_back(ctm_);
        } else if (op == "Q") {
            if (!stack_.empty()) {
                ctm_ = stack_.back();
                stack_.pop_back();
            }
        } else if (op == "cm") {
            if (auto m = matrixFrom(operands_)) ctm_ = m->times(ctm_);
        } else if (op == "Do" && !operands_.empty() && operands_.back().isName()) {
            draw(operands_.back().getName());
        }
        operands_.clear();
    }
    void handleEOF() override {}

private:
    void draw(const std::string& name) {
        if (!resources_.isDictionary()) return;
        auto xobjects = resources_.getKey("/XObject");
        if (!xobjects.isDictionary()) return;
        auto xobject = xobjects.getKey(name);
        if (isSubtype(xobject, "/Image")) {
            record(uses_, xobject, ctm_, mode_);
        } else if (isSubtype(xobject, "/Form")) {
            const auto og = xobject.getObjGen();
            if (depth_ >= kMaxFormDepth || openForms_.count(og)) return;
            auto dict = xobject.getDict();
            Matrix ctm = ctm_;
            if (auto m = matrixFrom(dict.getKey("/Matrix"))) ctm = m->times(ctm_);
            auto resources = dict.getKey("/Resources");
            if (!resources.isDictionary()) resources = resources_;
            openForms_.insert(og);
            DrawnImages inner(uses_, resources, ctm, mode_, openForms_, depth_ + 1);
            try {
                if (BoundedStreamData::parseFormContents(xobject, &inner) == BoundedStreamData::Status::tooLarge)
                    keshkit::KeshLog::sharedObject().warning("Squeeze: a form's content is too large to follow");
            } catch (const std::exception& e) {
                keshkit::KeshLog::sharedObject().warning(std::string("Squeeze: cannot read a form's content: ") +
                                                         e.what());
            }
            openForms_.erase(og);
        }
    }

    ImageUses& uses_;
    QPDFObjectHandle resources_;
    Matrix ctm_;
    const std::optional<ZedodAZASqueezeMode>& mode_;
    std::set<QPDFObjGen>& openForms_;
    int depth_;
    std::vector<QPDFObjectHandle> operands_;
    std::vector<Matrix> stack_;
};

// -- Image decoding --------------------------------------------------------

std::vector<std::string> filterNames(QPDFObjectHandle dict) {
    std::vector<std::string> names;
    auto filter = dict.getKey("/Filter");
    if (filter.isName()) {
        names.push_back(filter.getName());
    } else if (filter.isArray()) {
        for (auto& item : filter.getArrayAsVector()) names.push_back(item.isName() ? item.getName() : "?");
    }
    return names;
}

// Components of the colour spaces whose samples we can carry over unchanged:
// 1 (grey) or 3 (RGB); 0 for any other.
int plainComponents(QPDFObjectHandle space) {
    if (space.isName()) {
        const auto name = space.getName();
        if (name == "/DeviceGray" || name == "/G") return 1;
        if (name == "/DeviceRGB" || name == "/RGB") return 3;
        return 0;
    }
    if (!space.isArray() || space.getArrayNItems() < 2 || !space.getArrayItem(0).isName()) return 0;
    const auto family = space.getArrayItem(0).getName();
    if (family == "/CalGray") return 1;
    if (family == "/CalRGB") return 3;
    if (family == "/ICCBased") {
        auto profile = space.getArrayItem(1);
        if (!profile.isStream()) return 0;
        auto n = profile.getDict().getKey("/N");
        if (!n.isInteger()) return 0;
        const auto count = n.getIntValue();
        return count == 1 || count == 3 ? static_cast<int>(count) : 0;
    }
    return 0;
}

// Number of components declared by a JPEG's frame header, or 0.
struct JpegFrame {
    int components = 0;
    int width = 0;
    int height = 0;
};

JpegFrame jpegFrame(std::string_view data) {
    std::size_t i = 2;
    if (data.size() < 4 || static_cast<unsigned char>(data[0]) != 0xFF || static_cast<unsigned char>(data[1]) != 0xD8)
        return {};
    while (i + 4 <= data.size()) {
        if (static_cast<unsigned char>(data[i]) != 0xFF) return {};
        const unsigned char marker = static_cast<unsigned char>(data[i + 1]);
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        const std::size_t length = (static_cast<unsigned char>(data[i + 2]) << 8) | static_cast<unsigned char>(data[i + 3]);
        const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            if (i + 10 > data.size()) return {};
            JpegFrame frame;
            frame.height = (static_cast<unsigned char>(data[i + 5]) << 8) | static_cast<unsigned char>(data[i + 6]);
            frame.width = (static_cast<unsigned char>(data[i + 7]) << 8) | static_cast<unsigned char>(data[i + 8]);
            frame.components = static_cast<unsigned char>(data[i + 9]);
            return frame;
        }
        if (length < 2) return {};
        i += 2 + length;
    }
    return {};
}

std::string bufferToString(const std::shared_ptr<Buffer>& buffer) {
    if (!buffer) return {};
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

std::optional<QImage> decodeJpeg(const std::string& jpeg, int components, int width, int height) {
    const auto frame = jpegFrame(jpeg);
    if (frame.components != components || frame.width != width || frame.height != height) return std::nullopt;
    QByteArray bytes = QByteArray::fromRawData(jpeg.data(), static_cast<qsizetype>(jpeg.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    // Large scans need the limit of setImageAllocationLimit(), set at start-up.
    QImage image;
    if (!reader.read(&image) || image.width() != width || image.height() != height) return std::nullopt;
    // Converted here, row by row: QImage::convertToFormat hands large images to
    // Qt's thread pool.
    const QImage::Format wanted = components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888;
    if (image.format() == wanted) return image;
    if (components == 3 && (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32)) {
        QImage rgb(width, height, QImage::Format_RGB888);
        if (rgb.isNull()) return std::nullopt;
        for (int y = 0; y < height; ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            uchar* out = rgb.scanLine(y);
            for (int x = 0; x < width; ++x) {
                out[3 * x] = static_cast<uchar>(qRed(in[x]));
                out[3 * x + 1] = static_cast<uchar>(qGreen(in[x]));
                out[3 * x + 2] = static_cast<uchar>(qBlue(in[x]));
            }
        }
        return rgb;
    }
    return std::nullopt;
}

std::optional<QImage> imageFromSamples(const std::string& samples, int components, int width, int height) {
    const std::int64_t rowBytes = static_cast<std::int64_t>(width) * components;
    if (static_cast<std::int64_t>(samples.size()) < rowBytes * height) return std::nullopt;
    QImage image(width, height, components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (image.isNull()) return std::nullopt;
    for (int y = 0; y < height; ++y) {
        std::copy_n(samples.data() + rowBytes * y, rowBytes, reinterpret_cast<char*>(image.scanLine(y)));
    }
    return image;
}

std::optional<std::string> encodeJpeg(const QImage& image, int quality, int components) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setOptimizedWrite(true);
    // The image dictionary names the colour space; a profile in the JPEG would
    // only add bytes (and could disagree).
    QImage plain = image;
    plain.setColorSpace(QColorSpace());
    if (!writer.write(plain)) return std::nullopt;
    std::string jpeg(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const auto frame = jpegFrame(jpeg);
    // The samples must stay in the image's colour space.
    if (frame.components != components || frame.width != image.width() || frame.height != image.height())
        return std::nullopt;
    return jpeg;
}

std::optional<std::string> deflate(const std::string& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
        return std::nullopt;
    out.resize(size);
    return out;
}

// CCITT G4 of 1-bit samples (0 = black, as DeviceGray has it), through
// Leptonica; none when it fails.
struct G4 {
    std::string data;
    bool blackIs1 = false;
};

std::optional<G4> encodeG4(const std::string& samples, int width, int height) {
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    PIX* pix = pixCreate(width, height, 1);
    if (!pix) return std::nullopt;
    const l_int32 wpl = pixGetWpl(pix);
    auto* data = reinterpret_cast<unsigned char*>(pixGetData(pix));
    for (int y = 0; y < height; ++y) {
        std::copy_n(samples.data() + rowBytes * static_cast<std::size_t>(y), rowBytes,
                    data + static_cast<std::size_t>(y) * static_cast<std::size_t>(wpl) * 4);
    }
    // Leptonica keeps pixels in 32-bit words, most significant bit first, and 1 for black.
    pixEndianByteSwap(pix);
    pixInvert(pix, pix);
    L_COMP_DATA* cid = nullptr;
    std::optional<G4> result;
    if (pixGenerateCIData(pix, L_G4_ENCODE, 0, 0, &cid) == 0 && cid && cid->datacomp && cid->w == width &&
        cid->h == height) {
        result = G4{std::string(reinterpret_cast<const char*>(cid->datacomp), cid->nbytescomp), cid->minisblack != 0};
    }
    if (cid) l_CIDataDestroy(&cid);
    pixDestroy(&pix);
    return result;
}

// The decoded samples of an image, within what its size promises; an image
// whose data grows past that is kept as it is, with one warning.
std::optional<std::string> samplesOf(QPDFObjectHandle image, std::size_t limit) {
    if (limit == 0) return std::nullopt;
    auto read = BoundedStreamData::read(image, qpdf_dl_specialized, limit);
    if (read.status == BoundedStreamData::Status::tooLarge) {
        keshkit::KeshLog::sharedObject().warning(
            "Squeeze: an image's data is larger than its size promises; it is kept as it is");
    }
    if (read.status != BoundedStreamData::Status::ok) return std::nullopt;
    return std::move(read.data);
}

bool alreadySqueezedFor(QPDFObjectHandle dict, const ZedodAZASqueezeMode& mode) {
    auto marker = dict.getKey(kSqueezedKey);
    if (!marker.isArray() || marker.getArrayNItems() != 2) return false;
    auto dpi = marker.getArrayItem(0);
    auto quality = marker.getArrayItem(1);
    if (!dpi.isInteger() || !quality.isInteger()) return false;
    return dpi.getIntValue() <= mode.dpi && quality.getIntValue() <= mode.quality;
}

void mark(QPDFObjectHandle dict, const ZedodAZASqueezeMode& mode) {
    dict.replaceKey(kSqueezedKey, QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(mode.dpi),
                                                             QPDFObjectHandle::newInteger(mode.quality)}));
}

// Gives the image its new form when that is smaller; true when it did.
bool reencode(ImageUse& use) {
    if (use.keep || !use.mode) return false;
    const auto& mode = *use.mode;
    auto image = use.image;
    auto dict = image.getDict();
    if (dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue()) return false;
    if (dict.getKey("/Mask").isArray()) return false;  // colour-key masking needs exact samples
    if (alreadySqueezedFor(dict, mode)) return false;
    auto widthObject = dict.getKey("/Width");
    auto heightObject = dict.getKey("/Height");
    auto bitsObject = dict.getKey("/BitsPerComponent");
    if (!widthObject.isInteger() || !heightObject.isInteger() || !bitsObject.isInteger()) return false;
    const auto width64 = widthObject.getIntValue();
    const auto height64 = heightObject.getIntValue();
    const auto bits = bitsObject.getIntValue();
    if (width64 < 1 || height64 < 1 || width64 * height64 > kMaxPixels || width64 > 65500 || height64 > 65500)
        return false;
    const int width = static_cast<int>(width64);
    const int height = static_cast<int>(height64);
    const int components = plainComponents(dict.getKey("/ColorSpace"));
    if (components == 0) return false;

    const auto filters = filterNames(dict);
    static const std::set<std::string> lossless = {"/FlateDecode", "/Fl",       "/LZWDecode", "/LZW", "/ASCIIHexDecode",
                                                   "/AHx",         "/ASCII85Decode", "/A85",  "/RunLengthDecode", "/RL"};
    const bool plainSamples = std::all_of(filters.begin(), filters.end(), [](auto& f) { return lossless.count(f) > 0; });
    const bool jpeg = filters.size() == 1 && (filters[0] == "/DCTDecode" || filters[0] == "/DCT");
    if (!plainSamples && !jpeg) return false;  // JPX, JBIG2, CCITT, chains: kept as they are

    const std::size_t oldSize = bufferToString(image.getRawStreamData()).size();

    if (bits == 1) {
        // Bilevel stays lossless and at its resolution: only a tighter Flate.
        if (!plainSamples || components != 1 || dict.getKey(kSqueezedKey).isArray()) return false;
        auto read = samplesOf(image, BoundedStreamData::imageLimit(width, height, 1, 1));
        if (!read) return false;
        std::string samples = std::move(*read);
        const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
        if (samples.size() < rowBytes * static_cast<std::size_t>(height)) return false;
        samples.resize(rowBytes * static_cast<std::size_t>(height));
        auto packed = deflate(samples);
        auto g4 = encodeG4(samples, width, height);
        if (g4 && (!packed || g4->data.size() < packed->size())) {
            if (g4->data.size() >= oldSize) return false;
            auto parms = QPDFObjectHandle::newDictionary();
            parms.replaceKey("/K", QPDFObjectHandle::newInteger(-1));
            parms.replaceKey("/Columns", QPDFObjectHandle::newInteger(width));
            parms.replaceKey("/Rows", QPDFObjectHandle::newInteger(height));
            parms.replaceKey("/BlackIs1", QPDFObjectHandle::newBool(g4->blackIs1));
            image.replaceStreamData(g4->data, QPDFObjectHandle::newName("/CCITTFaxDecode"), parms);
            dict.replaceKey("/DecodeParms", parms);
        } else {
            if (!packed || packed->size() >= oldSize) return false;
            image.replaceStreamData(*packed, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
            dict.removeKey("/DecodeParms");
        }
        mark(dict, mode);
        return true;
    }
    if (bits != 8) return false;  // 2-, 4- and 16-bit samples are kept

    std::optional<QImage> decoded;
    if (jpeg) {
        decoded = decodeJpeg(bufferToString(image.getRawStreamData()), components, width, height);
    } else {
        auto samples = samplesOf(image, BoundedStreamData::imageLimit(width, height, components, 8));
        if (!samples) return false;
        decoded = imageFromSamples(*samples, components, width, height);
    }
    if (!decoded) return false;

    // Target pixels from the largest drawn size; never more than we have.
    int newWidth = width;
    int newHeight = height;
    if (use.widthPoints > 0 && use.heightPoints > 0) {
        const double wantWidth = std::max(1.0, std::round(use.widthPoints / 72.0 * mode.dpi));
        const double wantHeight = std::max(1.0, std::round(use.heightPoints / 72.0 * mode.dpi));
        if (wantWidth < width * kResampleThreshold || wantHeight < height * kResampleThreshold) {
            newWidth = static_cast<int>(std::min<double>(width, wantWidth));
            newHeight = static_cast<int>(std::min<double>(height, wantHeight));
        }
    }
    QImage target = *decoded;
    if (newWidth != width || newHeight != height) {
        target = areaDownscaled(*decoded, newWidth, newHeight);
        if (target.isNull()) return false;
    }
    auto encoded = encodeJpeg(target, mode.quality, components);
    if (!encoded || encoded->size() >= oldSize) return false;

    image.replaceStreamData(*encoded, QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
    dict.removeKey("/DecodeParms");
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(target.width()));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(target.height()));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    mark(dict, mode);
    return true;
}

std::optional<std::string> squeezeData(std::string_view pdfData,
                                       const std::function<std::vector<std::optional<ZedodAZASqueezeMode>>(int)>& modes,
                                       std::string* error, const PDFSqueezer::Progress& progress,
                                       PDFSqueezer::Report* report) {
    auto fail = [&](std::string text) -> std::optional<std::string> {
        if (error) *error = std::move(text);
        return std::nullopt;
    };
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("squeeze input", pdfData.data(), pdfData.size());
        if (pdf.anyWarnings()) keshkit::KeshLog::sharedObject().warning("Squeeze: the PDF was opened with repairs");
        const int pageCount = static_cast<int>(QPDFPageDocumentHelper(pdf).getAllPages().size());
        if (pageCount == 0) return fail("the PDF has no page");
        const bool encrypted = pdf.isEncrypted();
        auto result = PDFSqueezer::squeezeDocument(pdf, modes(pageCount), progress);
        if (report) *report = result;
        if (result.imagesReplaced == 0) return std::string(pdfData);
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        writer.setObjectStreamMode(qpdf_o_generate);
        // Streams we did not replace are copied as they are: decoding them
        // again would inflate whatever they hold.
        BoundedStreamData::prepareForWriting(pdf, writer);
        if (!encrypted) writer.setDeterministicID(true);
        writer.write();
        auto squeezed = bufferToString(writer.getBufferSharedPointer());
        if (squeezed.size() >= pdfData.size()) return std::string(pdfData);
        return squeezed;
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password) return fail("the PDF is encrypted");
        return fail(std::string("the PDF is damaged: ") + e.what());
    } catch (const std::exception& e) {
        return fail(std::string("the PDF cannot be squeezed: ") + e.what());
    }
}

}  // namespace

namespace {

void collectPage(ImageUses& uses, QPDFPageObjectHelper& page, std::optional<ZedodAZASqueezeMode> mode,
                 std::size_t i) {
    if (mode && !mode->isValid()) mode.reset();
    std::set<QPDFObjGen> openForms;
    DrawnImages walker(uses, page.getAttribute("/Resources", false), Matrix{}, mode, openForms, 0);
    std::string problem;
    try {
        if (BoundedStreamData::parsePageContents(page, &walker) == BoundedStreamData::Status::tooLarge)
            problem = "it is too large";
    } catch (const std::exception& e) {
        problem = e.what();
    }
    if (!problem.empty()) {
        // What we could not follow we do not touch: the images of this page are kept.
        keshkit::KeshLog::sharedObject().warning("Squeeze: cannot read the content of page " +
                                                 std::to_string(i + 1) + ": " + problem);
        auto resources = page.getAttribute("/Resources", false);
        auto xobjects = resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle::newNull();
        if (xobjects.isDictionary()) {
            for (auto& key : xobjects.getKeys()) {
                auto x = xobjects.getKey(key);
                if (isSubtype(x, "/Image")) record(uses, x, Matrix{}, std::nullopt);
            }
        }
    }
}

}  // namespace

bool PDFSqueezer::squeezePage(QPDF&, QPDFObjectHandle page, const std::optional<std::string>& modeId) {
    if (!modeId) return false;
    auto mode = modesForIdentifiers({*modeId}).front();
    if (!mode) return false;
    ImageUses uses;
    QPDFPageObjectHelper helper(page);
    collectPage(uses, helper, mode, 0);
    bool changed = false;
    for (auto& [og, use] : uses) {
        try {
            if (reencode(use)) changed = true;
        } catch (const std::exception& e) {
            keshkit::KeshLog::sharedObject().warning(std::string("Squeeze: an image is kept as it is: ") + e.what());
        }
    }
    return changed;
}

PDFSqueezer::Report PDFSqueezer::squeezeDocument(QPDF& pdf,
                                                 const std::vector<std::optional<ZedodAZASqueezeMode>>& pageModes,
                                                 const Progress& progress) {
    ImageUses uses;
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        collectPage(uses, pages[i], i < pageModes.size() ? pageModes[i] : std::nullopt, i);
    }
    Report report;
    report.imagesFound = static_cast<int>(uses.size());
    std::int64_t done = 0;
    const auto total = static_cast<std::int64_t>(uses.size());
    if (progress) progress(0, total);
    for (auto& [og, use] : uses) {
        try {
            if (reencode(use)) ++report.imagesReplaced;
        } catch (const std::exception& e) {
            keshkit::KeshLog::sharedObject().warning(std::string("Squeeze: an image is kept as it is: ") + e.what());
        }
        if (progress) progress(++done, total);
    }
    return report;
}

std::optional<std::string> PDFSqueezer::squeeze(std::string_view pdfData, const ZedodAZASqueezeMode& mode,
                                                std::string* error, const Progress& progress, Report* report) {
    return squeezeData(
        pdfData, [&](int count) { return std::vector<std::optional<ZedodAZASqueezeMode>>(count, mode); }, error,
        progress, report);
}

std::optional<std::string> PDFSqueezer::squeezePages(
    std::string_view pdfData, const std::vector<std::optional<ZedodAZASqueezeMode>>& pageModes, std::string* error,
    const Progress& progress, Report* report) {
    return squeezeData(
        pdfData, [&](int) { return pageModes; }, error, progress, report);
}

std::vector<std::optional<ZedodAZASqueezeMode>> PDFSqueezer::modesForIdentifiers(const std::vector<std::string>& ids) {
    std::vector<std::optional<ZedodAZASqueezeMode>> modes;
    modes.reserve(ids.size());
    for (const auto& id : ids) {
        if (id.empty() || id == "original") {
            modes.emplace_back();
        } else {
            modes.push_back(getSqueezeMode(id));
        }
    }
    return modes;
}

}  // namespace vellumokit
