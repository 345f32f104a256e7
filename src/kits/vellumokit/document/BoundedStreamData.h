#pragma once

// Stream data of files we did not write, decoded only as far as it may grow:
// a few kilobytes of Flate (or a chain of Flates) can inflate to gigabytes,
// and qpdf's own getStreamData holds all of it before we could look.

#include <cstddef>
#include <cstdint>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>

namespace vellumokit {

class BoundedStreamData {
public:
    enum class Status {
        ok,
        tooLarge,  // more bytes arrived than the limit; decoding stopped there
        failed,    // the data cannot be decoded at this level
    };
    struct Result {
        Status status = Status::failed;
        std::string data;  // empty unless ok
    };

    // Page and form content has no size to promise; real pages stay far below this.
    static constexpr std::size_t kContentLimit = 64u << 20;
    // XMP and our own page metadata.
    static constexpr std::size_t kMetadataLimit = 4u << 20;

    // Decodes `stream` at `level`, stopping as soon as more than `limit` bytes arrive.
    static Result read(QPDFObjectHandle stream, qpdf_stream_decode_level_e level, std::size_t limit);

    // The bytes an image's samples fill (rows padded to whole bytes) plus a
    // small margin for trailing bytes some writers leave; 0 for sizes that
    // make no sense.
    static std::size_t imageLimit(std::int64_t width, std::int64_t height, int components, int bitsPerComponent);

    // Parses the page's content streams like QPDFPageObjectHelper::parseContents,
    // and a form XObject's content like QPDFObjectHandle::parseContentStream,
    // each within kContentLimit. Throws what qpdf's parser throws; tooLarge
    // parses nothing.
    static Status parsePageContents(QPDFPageObjectHelper page, QPDFObjectHandle::ParserCallbacks* callbacks);
    static Status parseFormContents(QPDFObjectHandle form, QPDFObjectHandle::ParserCallbacks* callbacks);
    // The two steps of parsePageContents: the page's content streams decoded
    // and joined (what the parser reads), and qpdf's parser on such content.
    static Status pageContents(QPDFPageObjectHelper page, std::string& content);
    static Status parseContent(const std::string& content, QPDFObjectHandle::ParserCallbacks* callbacks);

    // Whether each content stream of the page, and of the forms its resources
    // hold, decodes within kContentLimit; with `clear`, those that do not are
    // emptied (the renderers decode content without any limit).
    static bool contentWithinLimits(QPDFPageObjectHelper page, bool clear);

    // Makes a writer copy every stream as it is. qpdf decodes streams whose
    // filters it can undo whenever it compresses, and always decodes XMP
    // metadata to write it plainly: so streams without a filter are
    // compressed here, and metadata is decoded here within kMetadataLimit
    // (larger metadata is emptied, with a warning). Throws what qpdf throws.
    static void prepareForWriting(QPDF& pdf, QPDFWriter& writer);
};

}  // namespace vellumokit
