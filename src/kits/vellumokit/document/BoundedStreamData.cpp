/*
 * Decodes, parses and rewrites PDF streams under byte limits. Decoding goes through read(), which
 * pipes a stream into a sink that throws once the limit is passed and turns the outcome into a
 * Status. Page and form parsing first gather the decoded bytes, then run qpdf's parser on them in
 * a scratch document. Nothing is kept between calls, but contentWithinLimits() with `clear` and
 * prepareForWriting() change streams of the QPDF they are given, the latter before the writer
 * runs.
 */
#include "kits/vellumokit/document/BoundedStreamData.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <set>
#include <stdexcept>
#include <vector>

#include "kits/keshkit/KeshLog.h"

namespace vellumokit {

namespace {

// A type of its own lets read() tell the sink's stop from qpdf's errors.
struct LimitReached : std::runtime_error {
    LimitReached() : std::runtime_error("stream data larger than its limit") {}
};

// Collects up to `limit` bytes; the first byte past it stops the decoder by
// throwing, so a bomb costs no more time than memory.
class LimitedSink : public Pipeline {
public:
    // The null next pipeline makes this the end of the chain. `out` is held by reference, so the
    // caller's string must outlive the sink.
    LimitedSink(std::string& out, std::size_t limit) : Pipeline("bounded stream data", nullptr), out_(out), limit_(limit) {}
    void write(unsigned char const* data, size_t len) override {
        if (exceeded_) throw LimitReached();
        // out_ never grows past limit_, so the subtraction cannot wrap. With limit 10 and 8 bytes
        // held, a block of 3 is refused whole, since 3 > 2.
        if (len > limit_ - out_.size()) {
            exceeded_ = true;
            throw LimitReached();
        }
        out_.append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}
    bool exceeded() const { return exceeded_; }

private:
    std::string& out_;
    std::size_t limit_;
    bool exceeded_ = false;
};

// Holds decoded content in a stream of a private QPDF, so qpdf's parser can
// read it without asking the original stream again.
BoundedStreamData::Status parseDecoded(const std::string& content, QPDFObjectHandle::ParserCallbacks* callbacks) {
    QPDF scratch;
    scratch.emptyPDF();
    // What the parser or the callbacks throw passes through to the caller; ok means only that
    // parsing came back.
    QPDFObjectHandle::parseContentStream(scratch.newStream(content), callbacks);
    return BoundedStreamData::Status::ok;
}

std::string flate(const std::string& data) {
    Pl_Buffer out("flate out");
    Pl_Flate deflate("flate", &out, Pl_Flate::a_deflate);
    deflate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // finish() flushes what the deflater still holds, and Pl_Buffer gives out its buffer only
    // after it.
    deflate.finish();
    auto buffer = out.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// Checks the streams one by one; true when all fit.
bool streamsWithinLimit(const std::vector<QPDFObjectHandle>& streams, bool clear) {
    bool fit = true;
    for (auto stream : streams) {
        auto read = BoundedStreamData::read(stream, qpdf_dl_generalized, BoundedStreamData::kContentLimit);
        if (read.status != BoundedStreamData::Status::tooLarge) continue;
        fit = false;
        // Without `clear` the first oversized stream settles the answer; with it the loop must go
        // on to empty the others too.
        if (!clear) return false;
        // The handle shares the document's object, so this empties the real stream. The nulls
        // remove its filter and parameters, which would not fit empty plain data.
        stream.replaceStreamData(std::string(), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    }
    return fit;
}

// Appends the form XObjects of a resource dictionary, then those of each form's own resources,
// depth first.
void collectForms(QPDFObjectHandle resources, std::vector<QPDFObjectHandle>& forms, std::set<QPDFObjGen>& seen,
                  int depth) {
    if (depth > 8 || !resources.isDictionary()) return;
    auto xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) return;
    for (const auto& key : xobjects.getKeys()) {
        auto form = xobjects.getKey(key);
        if (!form.isStream() || !form.getDict().getKey("/Subtype").isNameAndEquals("/Form")) continue;
        // Forms may be listed twice or refer to each other in a circle; each object is taken once,
        // which also ends such circles.
        if (!seen.insert(form.getObjGen()).second) continue;
        forms.push_back(form);
        collectForms(form.getDict().getKey("/Resources"), forms, seen, depth + 1);
    }
}

}  // namespace

BoundedStreamData::Result BoundedStreamData::read(QPDFObjectHandle stream, qpdf_stream_decode_level_e level,
                                                  std::size_t limit) {
    Result result;
    if (!stream.isStream()) return result;
    std::string data;
    LimitedSink sink(data, limit);
    bool filtered = false;
    try {
        filtered = stream.pipeStreamData(&sink, 0, level, true, false);
    } catch (const LimitReached&) {
    } catch (const std::exception&) {
        // The sink's flag decides, not the exception's type, so a stop at the limit is reported as
        // tooLarge even if it arrives as another exception or as a plain return.
        if (!sink.exceeded()) return result;
    }
    if (sink.exceeded()) {
        result.status = Status::tooLarge;
        return result;
    }
    // Not filtered: the level cannot decode the stream's filters.
    if (!filtered) return result;
    result.status = Status::ok;
    result.data = std::move(data);
    return result;
}

std::size_t BoundedStreamData::imageLimit(std::int64_t width, std::int64_t height, int components,
                                          int bitsPerComponent) {
    // These bounds also keep the product below from overflowing: 1,000,000 x 1,000,000 with 32
    // components of 16 bits is 6.4e13 bytes, far inside 64 bits.
    if (width < 1 || height < 1 || components < 1 || bitsPerComponent < 1 || width > 1'000'000 ||
        height > 1'000'000 || components > 32 || bitsPerComponent > 16)
        return 0;
    // Rounds each row up to whole bytes: 10 pixels of one 1-bit component take (10 + 7) / 8 = 2
    // bytes.
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * components * bitsPerComponent + 7) / 8;
    const std::uint64_t bytes = rowBytes * static_cast<std::uint64_t>(height);
    // 1 % and a page of slack for end-of-data bytes and padding.
    return static_cast<std::size_t>(bytes + bytes / 100 + 4096);
}

BoundedStreamData::Status BoundedStreamData::parsePageContents(QPDFPageObjectHelper page,
                                                               QPDFObjectHandle::ParserCallbacks* callbacks) {
    std::string content;
    if (pageContents(page, content) == Status::tooLarge) return Status::tooLarge;
    return parseDecoded(content, callbacks);
}

BoundedStreamData::Status BoundedStreamData::parseContent(const std::string& content,
                                                          QPDFObjectHandle::ParserCallbacks* callbacks) {
    return parseDecoded(content, callbacks);
}

// Undecodable parts are skipped, so ok may come with partial or empty content. After tooLarge,
// `content` can still hold the parts joined so far and must not be parsed.
BoundedStreamData::Status BoundedStreamData::pageContents(QPDFPageObjectHelper page, std::string& content) {
    content.clear();
    QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
    std::vector<QPDFObjectHandle> streams;
    if (contents.isArray()) {
        for (auto& item : contents.getArrayAsVector()) {
            if (item.isStream()) streams.push_back(item);
        }
    } else if (contents.isStream()) {
        streams.push_back(contents);
    }
    for (auto& stream : streams) {
        // Each part gets only what the earlier ones left, so the limit holds for the joined
        // content, not for each stream.
        const std::size_t room = kContentLimit - content.size();
        auto part = read(stream, qpdf_dl_specialized, room);
        if (part.status == Status::tooLarge) return Status::tooLarge;
        // qpdf's own parser reports an undecodable part and goes on with the others.
        if (part.status != Status::ok) continue;
        // Counts the newline added below, which keeps content.size() within kContentLimit and
        // `room` from wrapping: a part of 10 bytes does not fit a room of 10.
        if (part.data.size() + 1 > room) return Status::tooLarge;
        content += part.data;
        // Content streams join as if by white space.
        content += '\n';
    }
    return Status::ok;
}

BoundedStreamData::Status BoundedStreamData::parseFormContents(QPDFObjectHandle form,
                                                               QPDFObjectHandle::ParserCallbacks* callbacks) {
    auto content = read(form, qpdf_dl_specialized, kContentLimit);
    if (content.status == Status::tooLarge) return Status::tooLarge;
    // A form has a single stream, so there are no other parts to go on with, as pageContents()
    // does.
    if (content.status != Status::ok) throw std::runtime_error("the form's content cannot be decoded");
    return parseDecoded(content.data, callbacks);
}

// The limit applies to each stream by itself: two streams of 40 MiB pass here, though
// pageContents() finds them too large together.
bool BoundedStreamData::contentWithinLimits(QPDFPageObjectHelper page, bool clear) {
    std::vector<QPDFObjectHandle> streams;
    QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
    if (contents.isArray()) {
        for (auto& item : contents.getArrayAsVector()) {
            if (item.isStream()) streams.push_back(item);
        }
    } else if (contents.isStream()) {
        streams.push_back(contents);
    }
    std::set<QPDFObjGen> seen;
    // getAttribute() also finds resources inherited from the page tree; `false` asks for no
    // private copy of them.
    collectForms(page.getAttribute("/Resources", false), streams, seen, 0);
    return streamsWithinLimit(streams, clear);
}

void BoundedStreamData::prepareForWriting(QPDF& pdf, QPDFWriter& writer) {
    // With both settings the writer leaves filters alone, so the compression it would have done
    // happens in the loop below.
    writer.setCompressStreams(false);
    writer.setDecodeLevel(qpdf_dl_none);
    bool warned = false;
    for (auto& object : pdf.getAllObjects()) {
        if (!object.isStream()) continue;
        QPDFObjectHandle dict = object.getDict();
        const bool filtered = !dict.getKey("/Filter").isNull();
        if (dict.getKey("/Type").isNameAndEquals("/Metadata")) {
            if (!filtered) continue;
            auto plain = read(object, qpdf_dl_all, kMetadataLimit);
            // Metadata that cannot be decoded keeps its data and its filter.
            if (plain.status == Status::failed) continue;
            if (plain.status == Status::tooLarge && !warned) {
                warned = true;
                keshkit::KeshLog::sharedObject().warning("PDF: metadata larger than it may be is left out");
            }
            // After tooLarge, plain.data is empty, so this same call empties the oversized
            // metadata.
            object.replaceStreamData(plain.data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
            continue;
        }
        if (filtered) continue;
        // No filter: the data is as large as it is in the file or as we made it.
        auto data = object.getRawStreamData();
        // Data this short gains little or nothing from Flate.
        if (data->getSize() < 64) continue;
        object.replaceStreamData(flate(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize())),
                                 QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    }
}

}  // namespace vellumokit
