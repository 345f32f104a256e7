/*
 * Feeds PDFs with one enormously inflating stream to the squeezer, the page image decoder,
 * document reading, export and the conformance check, and verifies that memory stays bounded.
 * bombPDF places the payload in an image, the page content or the XMP metadata; bombData makes it
 * once and all tests share it. Growth is measured on the peak memory of the process, which never
 * falls. Each test therefore builds its input first, then notes the peak, then runs the path under
 * test.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>

#include "kits/vellumokit/pdfa/PDFAConverter.h"
#include "kits/vellumokit/squeeze/PDFSqueezer.h"
#include "kits/vellumokit/export/SmartFoundDocument.h"
#include "kits/vellumokit/document/QpdfSupport.h"
#include "kits/vellumokit/document/ZedodAZADocument.h"
#include "kits/vellumokit/squeeze/ZedodAZASqueezeMode.h"
#include "kits/vellumokit/document/BoundedStreamData.h"
#include "support/LogCapture.h"

// Streams of a few kilobytes that inflate to a gigabyte: every path that
// decodes a file's streams stops at what the stream may hold.
namespace {

// 2^29 bytes are 512 MiB, four times the growth the tests allow, so a path that held the whole
// stream would exceed the limit.
constexpr std::size_t kInflated = std::size_t(1) << 29;

std::string deflated(const std::string& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                        static_cast<uLong>(data.size()), Z_BEST_COMPRESSION),
              Z_OK);
    // compress2 has replaced the worst-case `size` by the real length; the unused rest is cut off.
    out.resize(size);
    return out;
}

// Flate of `count` zero bytes, made a megabyte at a time.
std::string deflatedZeros(std::size_t count) {
    // Zeroed fields make zlib use its default allocator.
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    const std::string chunk(1 << 20, '\0');
    std::string out;
    std::string buffer(1 << 16, '\0');
    for (std::size_t done = 0; done < count; done += chunk.size()) {
        // The last chunk has to be known in advance, since it is the one that finishes the stream.
        // For 512 MiB that is round 512, at done = 511 MiB. `count` must be above zero, or no
        // round runs and nothing is written.
        const bool last = done + chunk.size() >= count;
        // The cast only satisfies zlib's non-const pointer; deflate does not write to its input.
        // The same chunk of zeros serves each round.
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
        stream.avail_in = static_cast<uInt>(std::min(chunk.size(), count - done));
        // A completely filled buffer means more output may be waiting, so deflate is called again
        // until it leaves room. Stopping earlier would lose compressed data.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer.data(), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

// Flate over Flate over Flate: a few kilobytes for half a gigabyte of zeros.
const std::string& bombData() {
    // Deflate shrinks by at most about 1032 to 1, so one pass leaves some 520 KB of very
    // repetitive data, and two more passes bring it down to a few kilobytes. Being static, the
    // costly work runs once, on first use.
    static const std::string data = deflated(deflated(deflatedZeros(kInflated)));
    return data;
}

std::string noise(std::size_t count) {
    std::string data(count, '\0');
    std::uint32_t state = 12345;
    for (char& c : data) {
        // A linear congruential generator that relies on unsigned wraparound. The fixed start
        // gives the same bytes in each run, and the top byte is used because the low bits of such
        // a generator repeat quickly.
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return data;
}

// Names the stream that carries the payload; the others on the page stay ordinary. The failure
// traces print the value as a number: 0 image, 1 content, 2 metadata.
enum class Bomb { image, content, metadata };

// One page drawing a 64 x 64 grey image whose stream inflates to half a gigabyte
// (under the manager's image name, so its page-image decoder meets it too) and
// a 300 x 300 image of noise that squeezing shrinks; or the same page with a
// content stream or an XMP stream that inflates so.
QByteArray bombPDF(Bomb bomb) {
    QPDF pdf;
    pdf.emptyPDF();
    auto bombStream = [&] {
        auto stream = QPDFObjectHandle::newStream(&pdf);
        // One /FlateDecode for each pass in bombData(). With fewer, a reader would stop at data
        // that is still compressed.
        stream.replaceStreamData(bombData(),
                                 QPDFObjectHandle::parse("[/FlateDecode /FlateDecode /FlateDecode]"), QPDFObjectHandle::newNull());
        return stream;
    };
    // The dictionary below promises 64 x 64 grey samples, 4096 bytes. The ordinary stream holds
    // exactly that, while the payload gives 131072 times as much.
    auto bombImage = bomb == Bomb::image ? bombStream() : QPDFObjectHandle::newStream(&pdf, std::string(64 * 64, '\x80'));
    bombImage.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    bombImage.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    bombImage.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(64));
    bombImage.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(64));
    bombImage.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    bombImage.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));

    auto photo = QPDFObjectHandle::newStream(&pdf);
    // 300 x 300 x 3 = 270000 bytes of noise, which deflate can hardly reduce. That leaves
    // squeezing something to gain.
    photo.replaceStreamData(deflated(noise(300 * 300 * 3)), QPDFObjectHandle::newName("/FlateDecode"),
                            QPDFObjectHandle::newNull());
    photo.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    photo.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    photo.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(300));
    photo.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(300));
    photo.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    photo.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));

    auto xobjects = QPDFObjectHandle::newDictionary();
    // The content below draws this image by the literal name /VkImage, so the constant and the
    // literal have to agree.
    xobjects.replaceKey(vellumokit::qpdfsupport::kImageName, bombImage);
    xobjects.replaceKey("/Photo", photo);
    auto resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
    page.replaceKey("/Resources", resources);
    const std::string content = "q 200 0 0 200 50 50 cm /VkImage Do Q q 200 0 0 200 300 300 cm /Photo Do Q\n";
    if (bomb == Bomb::content) {
        // A page may have an array of content streams, read one after the other. The drawing
        // commands come first and the payload follows.
        page.replaceKey("/Contents", pdf.makeIndirectObject(QPDFObjectHandle::newArray(
                                         {QPDFObjectHandle::newStream(&pdf, content), bombStream()})));
    } else {
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    }
    if (bomb == Bomb::metadata) {
        auto metadata = bombStream();
        metadata.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
        metadata.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
        // Document-wide XMP hangs on the catalog, not on the page.
        pdf.getRoot().replaceKey("/Metadata", metadata);
    }
    QPDFPageDocumentHelper(pdf).addPage(page, false);
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // As written: qpdf would otherwise decode the chain to write it plainly.
    writer.setDecodeLevel(qpdf_dl_none);
    // Compression stays off as well, so the payload reaches the file byte for byte.
    writer.setCompressStreams(false);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

// On Linux ru_maxrss counts kilobytes and is a high-water mark. The difference between two
// readings is growth beyond the earlier peak, and work that stays below that peak shows as zero.
long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Far below the gigabyte each stream would grow to; above what the paths
// themselves hold (content is read up to 64 MiB before it is refused).
constexpr long kAllowedGrowthKilobytes = 128 * 1024;

}  // namespace

TEST(DecompressionBomb, TheFixtureIsSmallAndReallyInflatesPastItsImage) {
    EXPECT_LT(bombData().size(), 16u * 1024);
    QPDF pdf;
    const QByteArray bytes = bombPDF(Bomb::image);
    pdf.processMemoryFile("bomb", bytes.constData(), static_cast<size_t>(bytes.size()));
    auto image = QPDFObjectHandle(pdf.getAllPages().front()).getKey("/Resources").getKey("/XObject").getKey(vellumokit::qpdfsupport::kImageName);
    // The limit of 64 MiB is an eighth of what the stream holds, so the read must stop and report
    // tooLarge.
    auto read = vellumokit::BoundedStreamData::read(image, qpdf_dl_generalized, 64u << 20);
    EXPECT_EQ(read.status, vellumokit::BoundedStreamData::Status::tooLarge);
    // The counterpart: the limit computed from the photo's dimensions must let its full 270000
    // bytes through.
    auto plain = vellumokit::BoundedStreamData::read(
        QPDFObjectHandle(pdf.getAllPages().front()).getKey("/Resources").getKey("/XObject").getKey("/Photo"), qpdf_dl_generalized,
        vellumokit::BoundedStreamData::imageLimit(300, 300, 3, 8));
    EXPECT_EQ(plain.status, vellumokit::BoundedStreamData::Status::ok);
    EXPECT_EQ(plain.data.size(), 300u * 300 * 3);
}

TEST(DecompressionBomb, SqueezingKeepsTheImageWithOneWarningAndShrinksTheOthers) {
    const QByteArray input = bombPDF(Bomb::image);
    // Taken after the input is built, so that compressing the payload does not count as growth.
    const long before = peakKilobytes();
    testsupport::LogCapture log(testsupport::LogCapture::Source::kits);
    vellumokit::PDFSqueezer::Report report;
    std::string error;
    auto squeezed = vellumokit::PDFSqueezer::squeeze(std::string_view(input.constData(), size_t(input.size())),
                                                     *vellumokit::getSqueezeMode("web"), &error, {}, &report);
    EXPECT_LT(peakKilobytes() - before, kAllowedGrowthKilobytes);
    ASSERT_TRUE(squeezed) << error;
    // Both images are seen, but only the photo is replaced; one stream that is too large must not
    // stop the rest.
    EXPECT_EQ(report.imagesFound, 2);
    EXPECT_EQ(report.imagesReplaced, 1);
    EXPECT_LT(squeezed->size(), static_cast<size_t>(input.size()));
    EXPECT_EQ(log.count("larger than its size promises"), 1u);
    // The kept image is still the very bytes it was.
    QPDF out;
    out.processMemoryFile("squeezed", squeezed->data(), squeezed->size());
    auto kept = QPDFObjectHandle(out.getAllPages().front()).getKey("/Resources").getKey("/XObject").getKey(vellumokit::qpdfsupport::kImageName);
    // Raw data is read without applying filters, so the comparison works on the few stored
    // kilobytes and inflates nothing.
    auto raw = kept.getRawStreamData();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()), bombData());
}

TEST(DecompressionBomb, ThePageImageDecoderGivesNoImageWithOneWarning) {
    const QByteArray input = bombPDF(Bomb::image);
    const long before = peakKilobytes();
    testsupport::LogCapture log(testsupport::LogCapture::Source::kits);
    // Too large an image gives a null QImage, not an exception or a partly filled picture.
    EXPECT_TRUE(vellumokit::qpdfsupport::decodePageImage(input, 0).isNull());
    EXPECT_LT(peakKilobytes() - before, kAllowedGrowthKilobytes);
    EXPECT_EQ(log.count("larger than its size promises"), 1u);
}

TEST(DecompressionBomb, ReadingWritingAndExportingStaySmall) {
    for (Bomb bomb : {Bomb::image, Bomb::content, Bomb::metadata}) {
        SCOPED_TRACE(static_cast<int>(bomb));
        const QByteArray input = bombPDF(bomb);
        long before = peakKilobytes();
        auto document = vellumokit::ZedodAZADocument::fromData(input);
        ASSERT_TRUE(document);
        ASSERT_EQ(document->pageCount(), 1);
        EXPECT_LT(peakKilobytes() - before, kAllowedGrowthKilobytes) << "read";
        // The peak is read again, so that export gets its own allowance and a failure names the
        // step that grew.
        before = peakKilobytes();
        const auto found = document->foundDocument();
        EXPECT_EQ(found.pages.size(), 1u);
        EXPECT_LT(peakKilobytes() - before, kAllowedGrowthKilobytes) << "export";
    }
}

TEST(DecompressionBomb, PageContentTooLargeToFollowKeepsThePageImages) {
    const QByteArray input = bombPDF(Bomb::content);
    const long before = peakKilobytes();
    testsupport::LogCapture log(testsupport::LogCapture::Source::kits);
    vellumokit::PDFSqueezer::Report report;
    std::string error;
    auto squeezed = vellumokit::PDFSqueezer::squeeze(std::string_view(input.constData(), size_t(input.size())),
                                                     *vellumokit::getSqueezeMode("web"), &error, {}, &report);
    EXPECT_LT(peakKilobytes() - before, kAllowedGrowthKilobytes);
    ASSERT_TRUE(squeezed) << error;
    // The photo that is replaced in the image case stays here, because the page's content could
    // not be read. The squeeze as a whole still succeeds.
    EXPECT_EQ(report.imagesReplaced, 0);
    EXPECT_EQ(log.count("cannot read the content of page 1: it is too large"), 1u);
}

TEST(DecompressionBomb, TheConformanceCheckRefusesXmpThatInflates) {
    const QByteArray input = bombPDF(Bomb::metadata);
    const long before = peakKilobytes();
    // The returned text describes the problem found; an empty string would mean none.
    const std::string problem =
        vellumokit::PDFAConverter::checkConformance(std::string_view(input.constData(), size_t(input.size())));
    EXPECT_LT(peakKilobytes() - before, kAllowedGrowthKilobytes);
    // No OutputIntent comes first; the XMP is read only after it.
    EXPECT_FALSE(problem.empty());
}
