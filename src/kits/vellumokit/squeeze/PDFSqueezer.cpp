#include "kits/vellumokit/squeeze/PDFSqueezer.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/Pipeline.hh>
#include <leptonica/allheaders.h>
#include <zlib.h>

#include <QImage>
#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/document/BoundedStreamData.h"
#include "kits/vellumokit/squeeze/AreaResampler.h"
#include "kits/vellumokit/squeeze/JpegCodec.h"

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

// A stream's bytes as stored (decrypted, not decoded), straight into one
// string of the stated length: getRawStreamData's buffer and the copy out
// of it cost as much as the rest of reading a large image.
class StringSink : public Pipeline {
public:
    explicit StringSink(std::string& out) : Pipeline("squeeze raw data", nullptr), out_(out) {}
    void write(unsigned char const* data, size_t length) override {
        out_.append(reinterpret_cast<const char*>(data), length);
    }
    void finish() override {}

private:
    std::string& out_;
};

std::string rawStreamData(QPDFObjectHandle stream) {
    std::string data;
    auto length = stream.getDict().getKey("/Length");
    // The stated length only sizes the first allocation; a wrong one costs a reallocation, no more.
    if (length.isInteger() && length.getIntValue() > 0 && length.getIntValue() < (std::int64_t{1} << 32))
        data.reserve(static_cast<std::size_t>(length.getIntValue()));
    StringSink sink(data);
    bool filtered = false;
    if (!stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_none))
        throw std::runtime_error("the image's data cannot be read");
    return data;
}

std::string bufferToString(const std::shared_ptr<Buffer>& buffer) {
    if (!buffer) return {};
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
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

// A colour image whose pixels all lie this close to grey (largest difference
// between two channels) is stored as one grey channel. Scans of grey paper
// carry a little colour noise; a stamp or a coloured line is far above it.
constexpr int kGreyTolerance = 12;
// Above this many decoded bytes in flight, workers wait for others to finish
// rather than hold another large image in memory.
constexpr std::int64_t kBytesInFlight = 1'500'000'000;
// Progressive JPEG is smaller for all but tiny images, whose extra scan
// headers outweigh what it saves.
constexpr std::int64_t kProgressiveMinPixels = 16'384;

// One image's re-encoding, copied out of the document: qpdf objects are not
// thread-safe, so the decode, resample and encode run on plain bytes on any
// thread, and the result goes back into the document on the calling one.
struct Job {
    enum class Source { jpeg, flate, samples, bilevel };
    ImageUse* use = nullptr;
    Source source = Source::samples;
    std::string data;  // JPEG or Flate bytes as stored, or decoded samples
    int width = 0;
    int height = 0;
    int components = 0;
    int targetWidth = 0;
    int targetHeight = 0;
    int quality = 0;
    bool mayBecomeGrey = false;
    std::size_t oldSize = 0;

    // The result: set when the new form is smaller.
    bool replaced = false;
    bool tooLarge = false;  // Flate data that inflates past what the size promises
    std::string encoded;
    enum class Filter { dct, flate, g4 } filter = Filter::dct;
    bool blackIs1 = false;
    int outWidth = 0;
    int outHeight = 0;
    bool grey = false;  // a colour image now stored as DeviceGray

    std::int64_t memoryCost() const {
        return static_cast<std::int64_t>(width) * height * std::max(components, 1) * 3 + static_cast<std::int64_t>(data.size());
    }
};

// A /Decode array that maps samples as the default does (or none at all).
bool defaultDecode(QPDFObjectHandle decode) {
    if (decode.isNull()) return true;
    if (!decode.isArray()) return false;
    const int n = decode.getArrayNItems();
    for (int i = 0; i < n; ++i) {
        auto v = decode.getArrayItem(i);
        if (!v.isNumber() || v.getNumericValue() != (i % 2 == 0 ? 0.0 : 1.0)) return false;
    }
    return true;
}

// What the image needs done, or none when it is kept as it is. Reads the
// document: the calling thread only.
std::optional<Job> prepare(ImageUse& use) {
    if (use.keep || !use.mode) return std::nullopt;
    const auto& mode = *use.mode;
    auto image = use.image;
    auto dict = image.getDict();
    if (dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue()) return std::nullopt;
    if (dict.getKey("/Mask").isArray()) return std::nullopt;  // colour-key masking needs exact samples
    if (alreadySqueezedFor(dict, mode)) return std::nullopt;
    auto widthObject = dict.getKey("/Width");
    auto heightObject = dict.getKey("/Height");
    auto bitsObject = dict.getKey("/BitsPerComponent");
    if (!widthObject.isInteger() || !heightObject.isInteger() || !bitsObject.isInteger()) return std::nullopt;
    const auto width64 = widthObject.getIntValue();
    const auto height64 = heightObject.getIntValue();
    const auto bits = bitsObject.getIntValue();
    if (width64 < 1 || height64 < 1 || width64 * height64 > kMaxPixels || width64 > 65500 || height64 > 65500)
        return std::nullopt;
    Job job;
    job.use = &use;
    job.width = static_cast<int>(width64);
    job.height = static_cast<int>(height64);
    job.components = plainComponents(dict.getKey("/ColorSpace"));
    job.quality = mode.quality;
    if (job.components == 0) return std::nullopt;

    const auto filters = filterNames(dict);
    static const std::set<std::string> lossless = {"/FlateDecode", "/Fl",       "/LZWDecode", "/LZW", "/ASCIIHexDecode",
                                                   "/AHx",         "/ASCII85Decode", "/A85",  "/RunLengthDecode", "/RL"};
    const bool plainSamples = std::all_of(filters.begin(), filters.end(), [](auto& f) { return lossless.count(f) > 0; });
    const bool jpeg = filters.size() == 1 && (filters[0] == "/DCTDecode" || filters[0] == "/DCT");
    if (!plainSamples && !jpeg) return std::nullopt;  // JPX, JBIG2, CCITT, chains: kept as they are

    std::string raw = rawStreamData(image);
    job.oldSize = raw.size();

    if (bits == 1) {
        // Bilevel stays lossless and at its resolution: only a tighter Flate or G4.
        if (!plainSamples || job.components != 1 || dict.getKey(kSqueezedKey).isArray()) return std::nullopt;
        auto read = samplesOf(image, BoundedStreamData::imageLimit(job.width, job.height, 1, 1));
        if (!read) return std::nullopt;
        job.source = Job::Source::bilevel;
        job.data = std::move(*read);
        return job;
    }
    if (bits != 8) return std::nullopt;  // 2-, 4- and 16-bit samples are kept

    // Target pixels from the largest drawn size; never more than we have.
    job.targetWidth = job.width;
    job.targetHeight = job.height;
    if (use.widthPoints > 0 && use.heightPoints > 0) {
        const double wantWidth = std::max(1.0, std::round(use.widthPoints / 72.0 * mode.dpi));
        const double wantHeight = std::max(1.0, std::round(use.heightPoints / 72.0 * mode.dpi));
        if (wantWidth < job.width * kResampleThreshold || wantHeight < job.height * kResampleThreshold) {
            job.targetWidth = static_cast<int>(std::min<double>(job.width, wantWidth));
            job.targetHeight = static_cast<int>(std::min<double>(job.height, wantHeight));
        }
    }
    // Grey samples may stand for a colour space only when nothing maps them differently.
    job.mayBecomeGrey = job.components == 3 && defaultDecode(dict.getKey("/Decode"));

    auto parms = dict.getKey("/DecodeParms");
    const bool plainFlate = filters.size() == 1 && (filters[0] == "/FlateDecode" || filters[0] == "/Fl") &&
                            (parms.isNull() || (parms.isDictionary() && parms.getKeys().empty()));
    if (jpeg) {
        job.source = Job::Source::jpeg;
        job.data = std::move(raw);
    } else if (plainFlate) {
        job.source = Job::Source::flate;
        job.data = std::move(raw);
    } else {
        auto samples = samplesOf(image, BoundedStreamData::imageLimit(job.width, job.height, job.components, 8));
        if (!samples) return std::nullopt;
        job.source = Job::Source::samples;
        job.data = std::move(*samples);
    }
    return job;
}

// Inflates row by row, each whole row handed to `row` as it comes out, so
// the samples are never held at once; at most `limit` bytes in all. False
// when the data is broken before the last row or holds more than `limit`.
bool inflateRows(const std::string& data, std::size_t rowBytes, int rows, std::size_t limit, bool& tooLarge,
                 const std::function<void(const uchar*)>& row) {
    struct Stream {
        z_stream zs{};
        bool open = false;
        ~Stream() {
            if (open) inflateEnd(&zs);
        }
    } stream;
    if (inflateInit(&stream.zs) != Z_OK) return false;
    stream.open = true;
    z_stream& zs = stream.zs;
    // A few hundred kilobytes: the rows stay in the cache on their way to the resampler.
    const std::size_t chunkRows = std::max<std::size_t>(1, (256 * 1024) / std::max<std::size_t>(1, rowBytes));
    std::vector<unsigned char> buffer(chunkRows * rowBytes);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    std::size_t produced = 0;
    std::size_t filled = 0;
    int emitted = 0;
    int status = Z_OK;
    // A full buffer may hold back output after the last input byte is read,
    // so the loop goes on while output comes; without any, zlib says Z_BUF_ERROR.
    while (status == Z_OK) {
        zs.next_out = buffer.data() + filled;
        zs.avail_out = static_cast<uInt>(buffer.size() - filled);
        status = inflate(&zs, Z_NO_FLUSH);
        const std::size_t got = buffer.size() - filled - zs.avail_out;
        produced += got;
        filled += got;
        if (produced > limit) {
            tooLarge = true;
            return false;
        }
        std::size_t at = 0;
        for (; filled - at >= rowBytes && emitted < rows; at += rowBytes, ++emitted) row(buffer.data() + at);
        if (emitted == rows) at = filled;  // past the last row only the count matters
        std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(at), buffer.begin() + static_cast<std::ptrdiff_t>(filled),
                  buffer.begin());
        filled -= at;
        if (got == 0 && zs.avail_in == 0) break;
    }
    // Damage after the last sample costs nothing; damage before it is no image.
    return emitted == rows;
}

// Whether every pixel of an RGB888 image is grey within the tolerance.
bool looksGrey(const QImage& image) {
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const uchar* p = image.constScanLine(y);
        for (int x = 0; x < width; ++x, p += 3) {
            const int hi = std::max({p[0], p[1], p[2]});
            const int lo = std::min({p[0], p[1], p[2]});
            if (hi - lo > kGreyTolerance) return false;
        }
    }
    return true;
}

// Luma as JPEG's own colour transform weighs it, so the grey image is the
// brightness a colour JPEG of the same page would have kept.
QImage greyOf(const QImage& image) {
    QImage grey(image.width(), image.height(), QImage::Format_Grayscale8);
    if (grey.isNull()) return grey;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* in = image.constScanLine(y);
        uchar* out = grey.scanLine(y);
        for (int x = 0; x < image.width(); ++x, in += 3) {
            out[x] = static_cast<uchar>((19595 * in[0] + 38470 * in[1] + 7471 * in[2] + 32768) >> 16);
        }
    }
    return grey;
}

void processBilevel(Job& job) {
    std::string& samples = job.data;
    const std::size_t rowBytes = (static_cast<std::size_t>(job.width) + 7) / 8;
    if (samples.size() < rowBytes * static_cast<std::size_t>(job.height)) return;
    samples.resize(rowBytes * static_cast<std::size_t>(job.height));
    auto packed = deflate(samples);
    auto g4 = encodeG4(samples, job.width, job.height);
    if (g4 && (!packed || g4->data.size() < packed->size())) {
        if (g4->data.size() >= job.oldSize) return;
        job.encoded = std::move(g4->data);
        job.filter = Job::Filter::g4;
        job.blackIs1 = g4->blackIs1;
    } else {
        if (!packed || packed->size() >= job.oldSize) return;
        job.encoded = std::move(*packed);
        job.filter = Job::Filter::flate;
    }
    job.outWidth = job.width;
    job.outHeight = job.height;
    job.replaced = true;
}

// Decode, resample, encode: plain data only, safe on any thread.
void process(Job& job) {
    if (job.source == Job::Source::bilevel) return processBilevel(job);
    const bool resample = job.targetWidth != job.width || job.targetHeight != job.height;
    // Decoded rows go straight into the resampler (or the target, when the
    // size stays), so the full-size image is never held.
    QImage target(job.targetWidth, job.targetHeight,
                  job.components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (target.isNull()) return;
    std::optional<AreaResampler> resampler;
    int rowsCopied = 0;
    const auto rowBytes = static_cast<std::size_t>(job.targetWidth) * static_cast<std::size_t>(job.components);
    auto startRows = [&](int width, int height) {
        if (width != job.targetWidth || height != job.targetHeight) {
            resampler.emplace(width, height, job.components, job.targetWidth, job.targetHeight);
            return resampler->isValid();
        }
        return true;
    };
    const std::function<void(const uchar*)> row = [&](const uchar* samples) {
        if (resampler) {
            resampler->addRow(samples, target);
        } else if (rowsCopied < target.height()) {
            std::copy_n(samples, rowBytes, target.scanLine(rowsCopied++));
        }
    };
    bool decoded = false;
    if (job.source == Job::Source::jpeg) {
        const auto frame = JpegCodec::frame(job.data);
        if (!frame || frame->components != job.components || frame->width != job.width || frame->height != job.height)
            return;
        // The IDCT reduces by 2, 4 or 8 far cheaper than averaging after a
        // full decode, and as faithfully when it lands on the target's size
        // exactly or leaves at least half the reduction to the area average
        // (a small remaining step of, say, 4% blurs nearly every pixel).
        int denominator = 1;
        if (resample) {
            for (int d : {8, 4, 2}) {
                const QSize s = JpegCodec::scaledSize(job.width, job.height, d);
                const bool exact = s.width() == job.targetWidth && s.height() == job.targetHeight;
                const bool halfLeft = s.width() >= 2 * job.targetWidth && s.height() >= 2 * job.targetHeight;
                if (exact || halfLeft) {
                    denominator = d;
                    break;
                }
            }
        }
        const QSize reduced = JpegCodec::scaledSize(job.width, job.height, denominator);
        decoded = startRows(reduced.width(), reduced.height()) &&
                  JpegCodec::decodeRows(job.data, job.components, denominator, row);
    } else if (startRows(job.width, job.height)) {
        const std::size_t sourceRowBytes = static_cast<std::size_t>(job.width) * static_cast<std::size_t>(job.components);
        if (job.source == Job::Source::flate) {
            decoded = inflateRows(job.data, sourceRowBytes, job.height,
                                  BoundedStreamData::imageLimit(job.width, job.height, job.components, 8), job.tooLarge,
                                  row);
        } else if (job.data.size() >= sourceRowBytes * static_cast<std::size_t>(job.height)) {
            const auto* samples = reinterpret_cast<const uchar*>(job.data.data());
            for (int y = 0; y < job.height; ++y) row(samples + sourceRowBytes * static_cast<std::size_t>(y));
            decoded = true;
        }
    }
    std::string().swap(job.data);
    if (!decoded || (resampler ? !resampler->isComplete() : rowsCopied != target.height())) return;
    if (job.mayBecomeGrey && looksGrey(target)) {
        target = greyOf(target);
        if (target.isNull()) return;
        job.grey = true;
    }
    const bool progressive = static_cast<std::int64_t>(target.width()) * target.height() >= kProgressiveMinPixels;
    auto encoded = JpegCodec::encode(target, job.quality, progressive);
    if (!encoded || encoded->size() >= job.oldSize) return;
    job.encoded = std::move(*encoded);
    job.filter = Job::Filter::dct;
    job.outWidth = target.width();
    job.outHeight = target.height();
    job.replaced = true;
}

// Gives the image its new form; the calling thread only.
void apply(const Job& job) {
    auto image = job.use->image;
    auto dict = image.getDict();
    switch (job.filter) {
        case Job::Filter::g4: {
            auto parms = QPDFObjectHandle::newDictionary();
            parms.replaceKey("/K", QPDFObjectHandle::newInteger(-1));
            parms.replaceKey("/Columns", QPDFObjectHandle::newInteger(job.width));
            parms.replaceKey("/Rows", QPDFObjectHandle::newInteger(job.height));
            parms.replaceKey("/BlackIs1", QPDFObjectHandle::newBool(job.blackIs1));
            image.replaceStreamData(job.encoded, QPDFObjectHandle::newName("/CCITTFaxDecode"), parms);
            dict.replaceKey("/DecodeParms", parms);
            break;
        }
        case Job::Filter::flate:
            image.replaceStreamData(job.encoded, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
            dict.removeKey("/DecodeParms");
            break;
        case Job::Filter::dct:
            image.replaceStreamData(job.encoded, QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
            dict.removeKey("/DecodeParms");
            dict.replaceKey("/Width", QPDFObjectHandle::newInteger(job.outWidth));
            dict.replaceKey("/Height", QPDFObjectHandle::newInteger(job.outHeight));
            dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
            if (job.grey) {
                dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
                dict.removeKey("/Decode");
            }
            break;
    }
    mark(dict, *job.use->mode);
}

// Workers that re-encode jobs while the calling thread is still copying
// further images out of the document; the calling thread reports progress.
class JobPool {
public:
    explicit JobPool(int threads) {
        if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        threads_ = threads;
    }
    ~JobPool() { finish({}); }

    // Threads start with the first job, so a document without images costs none.
    void add(Job job) {
        if (threads_ <= 1) {
            jobs_.push_back(std::move(job));
            return;
        }
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        if (workers_.size() < static_cast<std::size_t>(threads_)) workers_.emplace_back([this] { work(); });
        changed_.notify_all();
    }

    // Waits for every job, calling `finished` once per job on this thread.
    std::deque<Job>& finish(const std::function<void()>& finished) {
        if (threads_ <= 1) {
            for (; reported_ < jobs_.size(); ++reported_) {
                run(jobs_[reported_]);
                if (finished) finished();
            }
            return jobs_;
        }
        std::unique_lock lock(mutex_);
        closed_ = true;
        changed_.notify_all();
        while (reported_ < jobs_.size()) {
            changed_.wait(lock, [&] { return done_ > reported_; });
            const std::size_t now = done_;
            lock.unlock();
            for (; reported_ < now; ++reported_) {
                if (finished) finished();
            }
            lock.lock();
        }
        lock.unlock();
        workers_.clear();  // joins
        return jobs_;
    }

private:
    static void run(Job& job) {
        try {
            process(job);
        } catch (const std::exception&) {
            job.replaced = false;  // out of memory, say: the image is kept
        }
    }

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (next_ >= jobs_.size()) {
                if (closed_) return;
                changed_.wait(lock);
                continue;
            }
            Job& job = jobs_[next_];  // a deque keeps its elements in place as it grows
            const auto cost = job.memoryCost();
            // The first job in flight always runs, however large.
            if (inFlight_ > 0 && inFlight_ + cost > kBytesInFlight) {
                changed_.wait(lock);
                continue;
            }
            ++next_;
            inFlight_ += cost;
            lock.unlock();
            run(job);
            lock.lock();
            inFlight_ -= cost;
            ++done_;
            changed_.notify_all();
        }
    }

    int threads_ = 1;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    std::size_t next_ = 0;
    std::size_t done_ = 0;
    std::size_t reported_ = 0;
    std::int64_t inFlight_ = 0;
    bool closed_ = false;
    std::vector<std::jthread> workers_;  // last: joined before the members they use go
};

// Re-encodes the images of `uses`; the number that got a new form.
int reencodeAll(ImageUses& uses, int threads, const PDFSqueezer::Progress& progress) {
    std::int64_t done = 0;
    const auto total = static_cast<std::int64_t>(uses.size());
    if (progress) progress(0, total);
    auto step = [&] {
        if (progress) progress(++done, total);
    };
    // Largest first, by stored length, so the longest job does not start last.
    std::vector<ImageUse*> order;
    for (auto& [og, use] : uses) order.push_back(&use);
    auto stored = [](ImageUse* use) {
        auto length = use->image.getDict().getKey("/Length");
        return length.isInteger() ? length.getIntValue() : 0;
    };
    std::stable_sort(order.begin(), order.end(), [&](auto* a, auto* b) { return stored(a) > stored(b); });
    JobPool pool(threads);
    for (auto* use : order) {
        std::optional<Job> job;
        try {
            job = prepare(*use);
        } catch (const std::exception& e) {
            keshkit::KeshLog::sharedObject().warning(std::string("Squeeze: an image is kept as it is: ") + e.what());
        }
        if (job) {
            pool.add(std::move(*job));
        } else {
            step();
        }
    }
    auto& jobs = pool.finish(step);
    int replaced = 0;
    // Written back in document order: the same result for any number of threads.
    std::vector<const Job*> written;
    for (const auto& job : jobs) written.push_back(&job);
    std::sort(written.begin(), written.end(),
              [](const Job* a, const Job* b) { return a->use->image.getObjGen() < b->use->image.getObjGen(); });
    for (const Job* job : written) {
        if (job->tooLarge) {
            keshkit::KeshLog::sharedObject().warning(
                "Squeeze: an image's data is larger than its size promises; it is kept as it is");
        }
        if (!job->replaced) continue;
        try {
            apply(*job);
            ++replaced;
        } catch (const std::exception& e) {
            keshkit::KeshLog::sharedObject().warning(std::string("Squeeze: an image is kept as it is: ") + e.what());
        }
    }
    return replaced;
}

std::optional<std::string> squeezeData(std::string_view pdfData,
                                       const std::function<std::vector<std::optional<ZedodAZASqueezeMode>>(int)>& modes,
                                       std::string* error, const PDFSqueezer::Progress& progress,
                                       PDFSqueezer::Report* report, int threads) {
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
        auto result = PDFSqueezer::squeezeDocument(pdf, modes(pageCount), progress, threads);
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
    return reencodeAll(uses, 0, {}) > 0;
}

PDFSqueezer::Report PDFSqueezer::squeezeDocument(QPDF& pdf,
                                                 const std::vector<std::optional<ZedodAZASqueezeMode>>& pageModes,
                                                 const Progress& progress, int threads) {
    ImageUses uses;
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        collectPage(uses, pages[i], i < pageModes.size() ? pageModes[i] : std::nullopt, i);
    }
    Report report;
    report.imagesFound = static_cast<int>(uses.size());
    report.imagesReplaced = reencodeAll(uses, threads, progress);
    return report;
}

std::optional<std::string> PDFSqueezer::squeeze(std::string_view pdfData, const ZedodAZASqueezeMode& mode,
                                                std::string* error, const Progress& progress, Report* report,
                                                int threads) {
    return squeezeData(
        pdfData, [&](int count) { return std::vector<std::optional<ZedodAZASqueezeMode>>(count, mode); }, error,
        progress, report, threads);
}

std::optional<std::string> PDFSqueezer::squeezePages(
    std::string_view pdfData, const std::vector<std::optional<ZedodAZASqueezeMode>>& pageModes, std::string* error,
    const Progress& progress, Report* report, int threads) {
    return squeezeData(
        pdfData, [&](int) { return pageModes; }, error, progress, report, threads);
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
