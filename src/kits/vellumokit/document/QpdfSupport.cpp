/*
 * Opens PDFs with qpdf, reads their pages into the kit's page objects and metadata, and builds,
 * copies and writes pages. A page is read by readPage(), which takes the JSON kept in the page's
 * /PieceInfo, makes the page object and, where no JSON was found, checks whether the page shows
 * text. Output goes through write(), which first has BoundedStreamData prepare the streams. A QPDF
 * opened here reads from the caller's bytes without copying them, so those bytes must outlive it.
 * Damaged input gives an error text, a default or an empty result in the reading functions, while
 * copying and writing throw.
 */
#include "kits/vellumokit/document/QpdfSupport.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>
#include <unordered_set>

#include "kits/keshkit/KeshLog.h"
#include "kits/vellumokit/MetadataText.h"
#include "kits/vellumokit/document/BoundedStreamData.h"
#include "kits/vellumokit/document/ContentTextScanner.h"
#include "kits/vellumokit/document/PageTextCheck.h"

namespace vellumokit::qpdfsupport {

namespace {

// Fixed notation, since PDF numbers have no exponent form: 612 becomes 612.0000.
std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

std::string pdfNow() { return QUtil::qpdf_time_to_pdf_time(QUtil::get_current_qpdf_time()); }

class TextFinder : public QPDFObjectHandle::ParserCallbacks {
public:
    bool found = false;
    void handleObject(QPDFObjectHandle object) override {
        if (!object.isOperator()) return;
        const std::string op = object.getOperatorValue();
        if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
            found = true;
            // Ends the parse at once, as one operator settles the question; `found` must be set
            // first because this call does not return.
            terminateParsing();
        }
    }
    void handleEOF() override {}
};

// Photos compress far better as JPEG; scans of text and drawings, which have
// few colours, stay lossless.
bool looksLikePhoto(const QImage& image) {
    // Images under 8 bits and 8-bit grey ones always stay lossless.
    if (image.depth() < 8 || image.format() == QImage::Format_Grayscale8) return false;
    std::unordered_set<QRgb> colours;
    // Samples a grid instead of every pixel: a width of 2560 gives a step of 10 and 256 columns.
    // Widths below 512 give a step of 1.
    const int stepX = std::max(1, image.width() / 256);
    const int stepY = std::max(1, image.height() / 256);
    for (int y = 0; y < image.height(); y += stepY) {
        for (int x = 0; x < image.width(); x += stepX) {
            // The mask drops alpha, so pixels that differ only in opacity count as one colour.
            colours.insert(image.pixel(x, y) & 0xFFFFFF);
            if (colours.size() > 256) return true;
        }
    }
    return false;
}

QByteArray flate(const QByteArray& raw) {
    Pl_Buffer out("flate out");
    Pl_Flate deflate("flate", &out, Pl_Flate::a_deflate);
    deflate.write(reinterpret_cast<const unsigned char*>(raw.constData()), static_cast<size_t>(raw.size()));
    // Must come before the buffer is fetched: it flushes the deflater's remaining output and makes
    // the buffer available.
    deflate.finish();
    auto buffer = out.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

}  // namespace

// On failure `pdf` stays null and `error` says why; it is set only after every page has passed the
// checks. The QPDF points into `bytes`, so the caller must keep them alive as long as it uses the
// result.
Opened open(const std::shared_ptr<const QByteArray>& bytes, const char* description) {
    Opened result;
    if (!bytes || bytes->isEmpty()) {
        result.error = "no data";
        return result;
    }
    try {
        auto pdf = std::make_shared<QPDF>();
        pdf->setSuppressWarnings(true);
        pdf->processMemoryFile(description, bytes->constData(), static_cast<size_t>(bytes->size()));
        // Walks the whole page tree, so damage there shows up as an exception or a warning before
        // the checks below.
        const auto& pages = pdf->getAllPages();
        if (pages.empty()) {
            result.error = "it has no page";
            return result;
        }
        for (QPDFObjectHandle page : pages) {
            if (!page.isDictionary()) {
                result.error = "a page is damaged";
                return result;
            }
        }
        // Asked before getWarnings(), which clears the list it returns.
        if (pdf->anyWarnings()) {
            result.repaired = true;
            auto warnings = pdf->getWarnings();
            if (!warnings.empty()) result.firstWarning = warnings.front().what();
        }
        result.pdf = std::move(pdf);
    } catch (const QPDFExc& e) {
        result.error = e.getErrorCode() == qpdf_e_password ? std::string("it needs a password") : std::string(e.what());
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    return result;
}

// `bytes` must not be null, and must outlive the QPDF. Nothing is caught here: damaged files throw
// to the caller.
std::shared_ptr<QPDF> openForCopy(const std::shared_ptr<const QByteArray>& bytes) {
    auto pdf = std::make_shared<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->processMemoryFile("page source", bytes->constData(), static_cast<size_t>(bytes->size()));
    // Makes qpdf copy stream data along with a page instead of on writing, so the target can be
    // written after this QPDF is gone.
    pdf->setImmediateCopyFrom(true);
    return pdf;
}

// Never returns an empty rectangle: a missing, malformed or zero-area box becomes 612 x 792
// points.
QRectF rectOf(QPDFObjectHandle array) {
    // Four numbers, read in one pass (isRectangle() and getArrayAsRectangle()
    // would each read them all).
    if (array.isArray() && array.getArrayNItems() == 4) {
        double v[4];
        bool numbers = true;
        for (int i = 0; i < 4 && numbers; ++i) {
            QPDFObjectHandle item = array.getArrayItem(i);
            numbers = item.isNumber();
            if (numbers) v[i] = item.getNumericValue();
        }
        if (numbers) {
            // The corners may come in any order: [612 792 0 0] gives the same rectangle as [0 0
            // 612 792].
            QRectF rect(QPointF(std::min(v[0], v[2]), std::min(v[1], v[3])),
                        QPointF(std::max(v[0], v[2]), std::max(v[1], v[3])));
            if (rect.width() > 0 && rect.height() > 0) return rect;
        }
    }
    return QRectF(0, 0, 612, 792);
}

// Maps any angle to 0, 90, 180 or 270, rounding down after the wrap: -90 gives 270, 450 gives 90
// and 100 gives 90.
int normalizedRotation(long long degrees) {
    long long r = degrees % 360;
    // In C++ the remainder takes the sign of the dividend, so -90 % 360 is -90 and needs the added
    // turn.
    if (r < 0) r += 360;
    r = (r / 90) * 90;  // the format allows multiples of 90 only
    return static_cast<int>(r);
}

int rotationOf(QPDFPageObjectHelper page) {
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    return rotate.isInteger() ? normalizedRotation(rotate.getIntValue()) : 0;
}

namespace {

// The index of the page a destination names in `pdf`'s page list; -1 when it
// names none there (another file, a damaged or unknown name).
int destinationPageOf(QPDFObjectHandle destination, QPDF& pdf, std::optional<QPDFOutlineDocumentHelper>& outlines) {
    try {
        if (destination.isName() || destination.isString()) {
            // Built on the first named destination and then reused for the page's other
            // annotations, because the caller owns the optional.
            if (!outlines) outlines.emplace(pdf);
            destination = outlines->resolveNamedDest(destination);
        }
        // A named destination may lead to a dictionary that holds the actual array under /D.
        if (destination.isDictionary()) destination = destination.getKey("/D");
        if (!destination.isArray() || destination.getArrayNItems() < 1) return -1;
        QPDFObjectHandle target = destination.getArrayItem(0);
        if (target.isInteger()) {
            // Some writers put a page number where the page belongs.
            const long long number = target.getIntValue();
            // Such numbers count from 0, so they serve as the index directly; those outside the
            // page list give -1.
            return number >= 0 && number < static_cast<long long>(pdf.getAllPages().size()) ? static_cast<int>(number)
                                                                                               : -1;
        }
        if (!target.isDictionary()) return -1;
        // findPage() throws for an object that is not in the page list; the catch below turns that
        // into -1.
        return pdf.findPage(target);
    } catch (const std::exception&) {
        return -1;  // not a page of the document
    }
}

}  // namespace

// Lists the page's annotations in their order, with rectangles in PDF coordinates and links
// resolved to a URI or a page index of the owning document.
std::vector<ZedodAZAAnnotation> annotationsOf(QPDFPageObjectHelper page) {
    std::vector<ZedodAZAAnnotation> list;
    QPDF* pdf = page.getObjectHandle().getOwningQPDF();
    std::optional<QPDFOutlineDocumentHelper> outlines;  // made when a named destination needs it
    for (auto& annotation : page.getAnnotations()) {
        ZedodAZAAnnotation item;
        std::string subtype = annotation.getSubtype();
        // Drops the leading slash of the name: "/Link" becomes "Link". An empty subtype must not
        // reach substr(1), which would throw.
        item.subtype = subtype.empty() ? subtype : subtype.substr(1);
        auto r = annotation.getRect();
        item.rect = QRectF(QPointF(std::min(r.llx, r.urx), std::min(r.lly, r.ury)),
                           QPointF(std::max(r.llx, r.urx), std::max(r.lly, r.ury)));
        QPDFObjectHandle object = annotation.getObjectHandle();
        QPDFObjectHandle contents = object.getKey("/Contents");
        if (contents.isString()) item.contents = contents.getUTF8Value();
        QPDFObjectHandle action = object.getKey("/A");
        if (action.isDictionary() && action.getKey("/URI").isString()) item.uri = action.getKey("/URI").getStringValue();
        if (pdf != nullptr) {
            QPDFObjectHandle destination = object.getKey("/Dest");
            // /Dest comes first; the action's /D is used only when /Dest is absent and the action
            // is a GoTo within the document.
            if (destination.isNull() && action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo")) {
                destination = action.getKey("/D");
            }
            if (!destination.isNull()) item.destinationPage = destinationPageOf(destination, *pdf, outlines);
        }
        list.push_back(std::move(item));
    }
    return list;
}

bool parserFindsText(const std::string& content) {
    TextFinder finder;
    try {
        BoundedStreamData::parseContent(content, &finder);
    } catch (const std::exception&) {
        // Unparsable content: treat it as showing no text, so it is recognised.
    }
    // An operator found before the parser met an error still counts.
    return finder.found;
}

bool showsText(QPDFPageObjectHelper page) {
    try {
        // Content too large to read is taken as showing no text, like unparsable content.
        std::string content;
        if (BoundedStreamData::pageContents(page, content) == BoundedStreamData::Status::tooLarge) return false;
        // The quick scan answers for ordinary content; qpdf's parser for the rest.
        switch (ContentTextScanner::scan(content)) {
        case ContentTextScanner::Answer::text: return true;
        case ContentTextScanner::Answer::noText: return false;
        case ContentTextScanner::Answer::undecided: break;
        }
        return parserFindsText(content);
    } catch (const std::exception&) {
        return false;
    }
}

// Returns the page's stored JSON object, or nothing when any step on the way to it is missing,
// damaged, too large or of another type.
std::optional<nlohmann::json> storedJson(QPDFObjectHandle page) {
    if (!page.hasKey("/PieceInfo")) return std::nullopt;  // asked of every page when a file is opened
    QPDFObjectHandle piece = page.getKey("/PieceInfo");
    if (!piece.isDictionary()) return std::nullopt;
    QPDFObjectHandle entry = piece.getKey(kPieceKey);
    if (!entry.isDictionary()) return std::nullopt;
    QPDFObjectHandle data = entry.getKey("/Private");
    std::string text;
    if (data.isStream()) {
        auto read = BoundedStreamData::read(data, qpdf_dl_generalized, BoundedStreamData::kMetadataLimit);
        if (read.status != BoundedStreamData::Status::ok) return std::nullopt;
        text = std::move(read.data);
    } else if (data.isString()) {
        text = data.getUTF8Value();
    } else {
        return std::nullopt;
    }
    // With `false` the parser reports bad text as a discarded value instead of throwing.
    nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    return json;
}

// Replaces the kit's entry in /PieceInfo and leaves those of other programs in place.
void writeStoredJson(QPDF& pdf, QPDFObjectHandle page, const nlohmann::json& json) {
    // The same meta again keeps its /LastModified, so the bytes stay the same.
    if (auto stored = storedJson(page); stored && *stored == json) return;
    const std::string now = pdfNow();
    QPDFObjectHandle piece = page.getKey("/PieceInfo");
    if (!piece.isDictionary()) {
        piece = QPDFObjectHandle::newDictionary();
    } else {
        piece = piece.shallowCopy();  // never change a dictionary another page shares
    }
    QPDFObjectHandle entry = QPDFObjectHandle::newDictionary();
    entry.replaceKey("/LastModified", QPDFObjectHandle::newString(now));
    // A stream, one of the two forms storedJson() reads back; the other is a plain string.
    entry.replaceKey("/Private", pdf.newStream(json.dump()));
    piece.replaceKey(kPieceKey, entry);
    page.replaceKey("/PieceInfo", piece);
    // The PDF format asks for /LastModified on a page that has /PieceInfo.
    page.replaceKey("/LastModified", QPDFObjectHandle::newString(now));
}

// Looks only in the page's own /Resources, not in inherited ones, and only under kImageName, the
// key makeImagePagePDF() uses.
std::optional<QPDFObjectHandle> pageImage(QPDFObjectHandle page) {
    QPDFObjectHandle resources = page.getKey("/Resources");
    if (!resources.isDictionary()) return std::nullopt;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) return std::nullopt;
    QPDFObjectHandle image = xobjects.getKey(kImageName);
    if (!image.isStream() || !image.getDict().getKey("/Subtype").isNameAndEquals("/Image")) return std::nullopt;
    return image;
}

// An empty `producer` keeps the present one. /ModDate is renewed when `modified` is set, and also
// added when the file has none.
void stampInfo(QPDF& pdf, const std::string& producer, bool modified) {
    QPDFObjectHandle trailer = pdf.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (!info.isDictionary()) {
        // The trailer must refer to Info as an indirect object, so a new dictionary is registered
        // with the document first.
        info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        trailer.replaceKey("/Info", info);
    }
    // Without what XML cannot hold, as every text the kit puts into Info.
    if (!producer.empty()) info.replaceKey("/Producer", QPDFObjectHandle::newUnicodeString(metadataText(producer)));
    if (modified || !info.hasKey("/ModDate")) info.replaceKey("/ModDate", QPDFObjectHandle::newString(pdfNow()));
}

// Changes `pdf` as well: the preparation below replaces the data of some streams in place. Throws
// what qpdf throws.
QByteArray write(QPDF& pdf, bool linearize) {
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setObjectStreamMode(qpdf_o_generate);
    // Streams are copied as they are: decoding what a file brought along
    // would inflate whatever it holds.
    BoundedStreamData::prepareForWriting(pdf, writer);
    if (linearize) writer.setLinearization(true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

// Builds a one-page PDF that the image fills. Throws on an empty image; a non-positive width or
// height in `pointSize` is replaced by the image's pixel count, one point per pixel.
QByteArray makeImagePagePDF(const QImage& source, QSizeF pointSize) {
    if (source.isNull() || source.width() <= 0 || source.height() <= 0) throw std::runtime_error("empty image");
    QImage image = source;
    // The page image is stored without a soft mask, so transparent parts are blended onto white
    // here.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        // The painter must let go of `flat` before it is assigned.
        painter.end();
        image = flat;
    }
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle stream = pdf.newStream();
    QPDFObjectHandle dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(image.width()));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(image.height()));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));

    bool stored = false;
    if (looksLikePhoto(image)) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(92);
        // If the JPEG plugin is missing or fails, `stored` stays false and the lossless branch
        // takes over.
        if (writer.write(image.convertToFormat(QImage::Format_RGB888)) && !jpeg.isEmpty()) {
            dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
            // The JPEG file itself is the stream's data, as /DCTDecode expects, and
            // decodePageImage() hands it back to Qt in the same way.
            stream.replaceStreamData(jpeg.toStdString(), QPDFObjectHandle::newName("/DCTDecode"),
                                     QPDFObjectHandle::newNull());
            stored = true;
        }
    }
    if (!stored) {
        // Grey images need one byte per pixel instead of three; decodePageImage() tells the two
        // apart by /ColorSpace.
        const bool gray = image.allGray();
        QImage samples = image.convertToFormat(gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
        const qsizetype rowBytes = static_cast<qsizetype>(samples.width()) * (gray ? 1 : 3);
        QByteArray raw;
        raw.reserve(rowBytes * samples.height());
        for (int y = 0; y < samples.height(); ++y) {
            // QImage pads its rows to 4 bytes and PDF samples must not have that padding: a row of
            // 5 RGB pixels takes 16 bytes in memory, of which 15 are copied.
            raw.append(reinterpret_cast<const char*>(samples.constScanLine(y)), rowBytes);
        }
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(gray ? "/DeviceGray" : "/DeviceRGB"));
        stream.replaceStreamData(flate(raw).toStdString(), QPDFObjectHandle::newName("/FlateDecode"),
                                 QPDFObjectHandle::newNull());
    }

    const double w = pointSize.width() > 0 ? pointSize.width() : image.width();
    const double h = pointSize.height() > 0 ? pointSize.height() : image.height();
    // An image is drawn into the unit square, so the matrix scales it to w x h points. The name
    // drawn must be the one kImageName files the image under below.
    const std::string content = "q\n" + number(w) + " 0 0 " + number(h) + " 0 0 cm\n/VkImage Do\nQ\n";
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey(kImageName, stream);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle(QPDFObjectHandle::Rectangle(0, 0, w, h)));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", pdf.newStream(content));
    pdf.addPage(pdf.makeIndirectObject(page), false);
    return write(pdf, false);
}

// Reads back an image as makeImagePagePDF() stores it: JPEG, or 8-bit grey or RGB samples. Returns
// a null image for anything it cannot read, without throwing qpdf's errors.
QImage decodePageImage(const QByteArray& bytes, int pageIndex) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("page image", bytes.constData(), static_cast<size_t>(bytes.size()));
        const auto& pages = pdf.getAllPages();
        if (pageIndex < 0 || pageIndex >= static_cast<int>(pages.size())) return {};
        auto image = pageImage(pages[static_cast<size_t>(pageIndex)]);
        if (!image) return {};
        QPDFObjectHandle dict = image->getDict();
        QPDFObjectHandle filter = dict.getKey("/Filter");
        // A filter array with one entry means the same as the bare name.
        if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
        if (filter.isNameAndEquals("/DCTDecode")) {
            // The raw data is taken because the undecoded stream is already a complete JPEG file.
            auto raw = image->getRawStreamData();
            return QImage::fromData(reinterpret_cast<const uchar*>(raw->getBuffer()),
                                    static_cast<int>(raw->getSize()), "JPG");
        }
        const int width = dict.getKey("/Width").isInteger() ? static_cast<int>(dict.getKey("/Width").getIntValue()) : 0;
        const int height = dict.getKey("/Height").isInteger() ? static_cast<int>(dict.getKey("/Height").getIntValue()) : 0;
        const bool gray = dict.getKey("/ColorSpace").isNameAndEquals("/DeviceGray");
        if (width <= 0 || height <= 0 || !dict.getKey("/BitsPerComponent").isInteger() ||
            dict.getKey("/BitsPerComponent").getIntValue() != 8) {
            return {};
        }
        // The limit follows from the declared size: 100 x 50 RGB pixels need 15,000 bytes and may
        // give up to 15,000 + 150 + 4,096 = 19,246.
        auto read = BoundedStreamData::read(*image, qpdf_dl_generalized,
                                            BoundedStreamData::imageLimit(width, height, gray ? 1 : 3, 8));
        if (read.status == BoundedStreamData::Status::tooLarge) {
            keshkit::KeshLog::sharedObject().warning(
                "Page image: its data is larger than its size promises; the page has no image");
        }
        if (read.status != BoundedStreamData::Status::ok) return {};
        const std::string& data = read.data;
        const size_t rowBytes = static_cast<size_t>(width) * (gray ? 1 : 3);
        // Too few samples give no image, since the row copy below would read past the end; surplus
        // bytes within the limit are ignored.
        if (data.size() < rowBytes * static_cast<size_t>(height)) return {};
        QImage result(width, height, gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
        if (result.isNull()) return {};
        for (int y = 0; y < height; ++y) {
            // Copied row by row because the stream's rows are packed while QImage's are padded.
            std::memcpy(result.scanLine(y), data.data() + rowBytes * static_cast<size_t>(y), rowBytes);
        }
        return result;
    } catch (const std::exception&) {
        return {};
    }
}

// Counts pages from 0 and throws std::out_of_range for an index that `from` does not have.
QPDFObjectHandle copyPage(QPDF& into, QPDF& from, int pageIndex, int extraRotation) {
    const auto& pages = from.getAllPages();
    if (pageIndex < 0 || pageIndex >= static_cast<int>(pages.size())) throw std::out_of_range("no such page");
    return copyPageObject(into, pages[static_cast<size_t>(pageIndex)], extraRotation);
}

// Appends the page to `into` and returns the handle of the appended page, not the one passed in. A
// page of another QPDF is copied with the objects it refers to.
QPDFObjectHandle copyPageObject(QPDF& into, QPDFObjectHandle page, int extraRotation) {
    into.addPage(page, false);
    // `false` above added the page at the end, so the last page is the new one.
    QPDFObjectHandle added = into.getAllPages().back();
    // `true` makes the angle relative: a page at 90 turned by 270 ends at 0.
    if (extraRotation != 0) QPDFPageObjectHelper(added).rotatePage(extraRotation, true);
    return added;
}

}  // namespace vellumokit::qpdfsupport

#include <QRandomGenerator>

#include "platform/core/RandomIdentifier.h"

namespace vellumokit::qpdfsupport {

std::string newPageId() {
    // One draw from Qt's securely seeded generator: asking the system for
    // each digit costs a system call per digit, and a document's pages all
    // get ids when it is opened.
    const quint64 value = QRandomGenerator::global()->generate64();
    std::string id(16, '0');
    // Fills the id from its end, four bits per digit, so leading zeros stay: the value 18 puts
    // digit 1 at position 14 and digit 2 at position 15.
    for (int i = 15, shift = 0; i >= 0; --i, shift += 4) {
        id[static_cast<std::size_t>(i)] = platform::RandomIdentifier::kHexDigits[(value >> shift) & 0xF];
    }
    return id;
}

// Collects the facts of a page that drawing and lookups need into an immutable object. `source`
// tells where its bytes are; `id` and `identity` are taken as given.
std::shared_ptr<const ZedodAZAPage> makePageObject(QPDFObjectHandle page, const ZedodAZAPage::RenderSource& source,
                                                   const std::string& id, bool imagePage, std::uint64_t identity) {
    QPDFPageObjectHelper helper(page);
    ZedodAZAPage::Facts facts;
    facts.id = id;
    facts.identity = identity;
    // What the helper's attribute lookup finds, without its walk up the page
    // tree (a costly part of opening a long file) where that cannot find
    // more: the page's own entry, else nothing when its parent passes none
    // of these down and has no parent itself (the manager's flat tree).
    const bool dictionary = page.isDictionary();
    // Stays false for an object that is no dictionary, which sends each lookup below through the
    // helper.
    bool nothingInherited = false;
    if (dictionary) {
        nothingInherited = true;
        if (page.hasKey("/Parent")) {
            QPDFObjectHandle parent = page.getKey("/Parent");
            nothingInherited = parent.isDictionary();
            for (const char* key : {"/Parent", "/MediaBox", "/CropBox", "/Rotate"}) {
                // Any of these keys could lead to an inherited value; a parent with a /Parent of
                // its own may pass down what stands higher up.
                if (nothingInherited && parent.hasKey(key)) nothingInherited = false;
            }
        }
    }
    auto own = [&](const char* key) {
        return dictionary && page.hasKey(key) ? page.getKey(key) : QPDFObjectHandle::newNull();
    };
    QPDFObjectHandle media = own("/MediaBox");
    // When nothing can be inherited, the box stays null and rectOf() supplies its default size.
    if (media.isNull() && !nothingInherited) media = helper.getMediaBox();
    facts.mediaBox = rectOf(media);
    QPDFObjectHandle crop = own("/CropBox");
    // A page without a crop box shows its whole media box; the helper applies the same fallback
    // after its search up the tree.
    if (crop.isNull()) crop = nothingInherited ? media : helper.getCropBox();
    facts.cropBox = rectOf(crop);
    QPDFObjectHandle rotate = own("/Rotate");
    if (rotate.isNull()) {
        facts.rotation = nothingInherited ? 0 : rotationOf(helper);
    } else {
        // An entry of the page's own ends the search even when it is not an integer; the rotation
        // is then 0.
        facts.rotation = rotate.isInteger() ? normalizedRotation(rotate.getIntValue()) : 0;
    }
    facts.imagePage = imagePage;
    if (!dictionary || page.hasKey("/Annots")) facts.annotations = annotationsOf(helper);
    facts.source = source;
    return std::make_shared<const ZedodAZAPage>(std::move(facts));
}

// Combines the stored metadata with what the page itself shows. `texts` may be null; the page is
// then checked for text here on the calling thread.
ReadPage readPage(QPDFObjectHandle page, const ZedodAZAPage::RenderSource& source, bool keepStoredId,
                  std::uint64_t identity, PageTextCheck* texts) {
    ReadPage result;
    bool storedImagePage = false;
    std::optional<ZedodAZAPageMeta> stored;
    if (auto json = storedJson(page)) stored = ZedodAZAPageMeta::fromJson(*json, &storedImagePage);
    // The stored mark alone is not enough: if the image is no longer there, the page is handled as
    // an ordinary PDF page.
    std::optional<QPDFObjectHandle> image = storedImagePage ? pageImage(page) : std::nullopt;
    result.imagePage = image.has_value();

    ZedodAZAPageMeta meta = stored.value_or(ZedodAZAPageMeta{});
    // With keepStoredId false only the id is new; the other stored values are still used.
    if (!stored || !keepStoredId) meta.id = newPageId();
    result.storedMetaUsed = stored.has_value() && keepStoredId;
    result.page = makePageObject(page, source, meta.id, result.imagePage, identity);
    // The costly text check runs only for pages without stored metadata, and otherwise the stored
    // pageFlag stands.
    if (!stored) meta.pageFlag = texts != nullptr ? texts->showsText(page) : showsText(QPDFPageObjectHelper(page));
    if (result.imagePage) {
        QPDFObjectHandle dict = image->getDict();
        const QSize pixels(dict.getKey("/Width").isInteger() ? static_cast<int>(dict.getKey("/Width").getIntValue()) : 0,
                           dict.getKey("/Height").isInteger() ? static_cast<int>(dict.getKey("/Height").getIntValue()) : 0);
        const QSizeF points = result.page->mediaBox().size();
        // Pixels per inch, at 72 points to the inch: 2550 pixels across 612 points give 300. A
        // media box without width falls back to 72.
        const double dpi = points.width() > 0 ? pixels.width() * 72.0 / points.width() : 72.0;
        meta.image = ZedodAZAPageImage::fromPDFPage(source.pdf, source.pageIndex, pixels, dpi);
        // A stored size wins over the media box.
        if (!meta.size) meta.size = points;
        meta.annotations = result.page->annotations();
        // The metadata refers to either an image or a PDF page, never both, so each branch clears
        // what the other one sets.
        meta.page.reset();
    } else {
        meta.image.reset();
        meta.annotations.reset();
        meta.page = result.page;
    }
    result.meta = std::move(meta);
    return result;
}

}  // namespace vellumokit::qpdfsupport
