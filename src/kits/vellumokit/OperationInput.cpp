/*
 * Turns an input file into the bytes of a PDF for the operations. pdfData reads the file whole;
 * bytes with a PDF header are opened with qpdf as a check and then returned unchanged, and other
 * data has to be readable as an image, which pdfFromImageFile places on a single page of the
 * image's physical size. Failures come back as an empty optional: pdfData logs the reason with the
 * operation's name, while pdfFromImageFile hands it over through its error pointer.
 */
#include "kits/vellumokit/OperationInput.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <zlib.h>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <exception>
#include <sstream>

#include "kits/keshkit/KeshLog.h"

namespace vellumokit {
namespace {

// An empty file gives an empty string, which differs from the none for a file that cannot be
// opened.
std::optional<std::string> readWhole(const std::filesystem::path& file) {
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = in.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool looksLikePDF(const std::string& data) {
    // Readers accept the header anywhere in the first kilobyte.
    return data.substr(0, 1024).find("%PDF-") != std::string::npos;
}

std::string deflate(const std::string& data) {
    // compressBound gives the worst case, so the output has room enough; compress2 then sets size
    // to the bytes really written, and the string is cut to that.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), 6) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

// The component count of a JPEG's frame header; 0 when there is none.
int jpegComponents(const std::string& data) {
    // Segments start after the two bytes of the start-of-image marker.
    std::size_t i = 2;
    if (data.size() < 4 || static_cast<unsigned char>(data[0]) != 0xFF || static_cast<unsigned char>(data[1]) != 0xD8)
        return 0;
    // The component count sits at offset 9 of a frame header, after marker (2), length (2),
    // precision (1), height (2) and width (2), so ten bytes have to be left.
    while (i + 10 <= data.size() && static_cast<unsigned char>(data[i]) == 0xFF) {
        const unsigned char marker = static_cast<unsigned char>(data[i + 1]);
        // C4, C8 and CC lie within the range of the frame markers but do not start a frame.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return static_cast<unsigned char>(data[i + 9]);
        const std::size_t length =
            (static_cast<unsigned char>(data[i + 2]) << 8) | static_cast<unsigned char>(data[i + 3]);
        // The length counts its own two bytes, so a smaller value is damage. The step adds the
        // marker's two: a segment at offset 2 with length 16 leads to offset 20.
        if (length < 2) return 0;
        i += 2 + length;
    }
    return 0;
}

}  // namespace

std::optional<std::string> OperationInput::pdfFromImageFile(const std::filesystem::path& file, std::string* error) {
    auto fail = [&](std::string text) -> std::optional<std::string> {
        if (error) *error = std::move(text);
        return std::nullopt;
    };
    QImageReader reader(QString::fromStdString(file.string()));
    // Applies the orientation stored in the file while reading, so width and height below are
    // those of the upright picture.
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    QImage image = reader.read();
    if (image.isNull()) return fail("the image cannot be read: " + reader.errorString().toStdString());
    // The PDF image is written without a mask, so transparency is blended onto white here. The
    // flat copy needs the resolution as well, because the page size is computed from it.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB888);
        flat.setDotsPerMeterX(image.dotsPerMeterX());
        flat.setDotsPerMeterY(image.dotsPerMeterY());
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = flat;
    }
    const bool gray = image.isGrayscale();
    image = image.convertToFormat(gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    // Dots per metre times 0.0254 is dots per inch; without a resolution one pixel becomes one
    // point. For example, 1240 pixels at 5906 dots per metre are about 150 dpi and make a page
    // some 595 points wide.
    auto dpiOf = [](int dotsPerMeter) { return dotsPerMeter > 0 ? dotsPerMeter * 0.0254 : 72.0; };
    const double width = image.width() / dpiOf(image.dotsPerMeterX()) * 72.0;
    const double height = image.height() / dpiOf(image.dotsPerMeterY()) * 72.0;

    try {
        QPDF pdf;
        pdf.emptyPDF();
        auto stream = QPDFObjectHandle::newStream(&pdf);
        auto dict = stream.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        dict.replaceKey("/Width", QPDFObjectHandle::newInteger(image.width()));
        dict.replaceKey("/Height", QPDFObjectHandle::newInteger(image.height()));
        dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(gray ? "/DeviceGray" : "/DeviceRGB"));
        // A JPEG file that needs no turning goes in as it is: no second loss.
        const auto original = readWhole(file);
        // The component count has to match the colour space already set in the dictionary. A
        // three-component JPEG whose pixels are all gray, or one with four components, is
        // therefore written as samples instead.
        if (format == "jpeg" && reader.transformation() == QImageIOHandler::TransformationNone && original &&
            jpegComponents(*original) == (gray ? 1 : 3)) {
            stream.replaceStreamData(*original, QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
        } else {
            const int components = gray ? 1 : 3;
            std::string samples;
            samples.reserve(static_cast<std::size_t>(image.width()) * image.height() * components);
            for (int y = 0; y < image.height(); ++y) {
                // QImage pads scan lines to four bytes and PDF samples have no such padding, so
                // only the used part is copied: 15 of 16 bytes for an RGB row of 5 pixels.
                samples.append(reinterpret_cast<const char*>(image.constScanLine(y)),
                               static_cast<std::size_t>(image.width()) * components);
            }
            stream.replaceStreamData(deflate(samples), QPDFObjectHandle::newName("/FlateDecode"),
                                     QPDFObjectHandle::newNull());
        }
        std::ostringstream content;
        // PDF numbers need a decimal point and no digit grouping, whatever the global locale says.
        content.imbue(std::locale::classic());
        // A PDF image fills the unit square, so the matrix stretches it to the page's width and
        // height.
        content << "q " << width << " 0 0 " << height << " 0 0 cm /Im0 Do Q\n";
        std::ostringstream box;
        box.imbue(std::locale::classic());
        box << "[0 0 " << width << " " << height << "]";
        auto page = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/MediaBox", QPDFObjectHandle::parse(box.str()));
        page.replaceKey("/Resources", QPDFObjectHandle::parse("<< /XObject << >> >>"));
        page.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", stream);
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content.str()));
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        writer.setCompressStreams(true);
        writer.write();
        auto buffer = writer.getBufferSharedPointer();
        return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (const std::exception& e) {
        return fail(std::string("the image cannot be written as PDF: ") + e.what());
    }
}

std::optional<std::string> OperationInput::pdfData(const std::filesystem::path& file, std::string_view operationName) {
    auto refuse = [&](const std::string& why) -> std::optional<std::string> {
        keshkit::KeshLog::sharedObject().warning(std::string(operationName) + ": cannot handle " + file.string() +
                                                 ": " + why);
        return std::nullopt;
    };
    auto data = readWhole(file);
    if (!data) return refuse("the file cannot be read");
    if (looksLikePDF(*data)) {
        try {
            QPDF pdf;
            // Keeps qpdf from printing its warnings; anyWarnings below still reports them.
            pdf.setSuppressWarnings(true);
            // qpdf reads from this buffer without copying it, so data has to stay unchanged while
            // pdf exists.
            pdf.processMemoryFile("input", data->data(), data->size());
            if (QPDFPageDocumentHelper(pdf).getAllPages().empty()) return refuse("the PDF has no page");
            if (pdf.anyWarnings()) {
                keshkit::KeshLog::sharedObject().warning(std::string(operationName) + ": " + file.string() +
                                                         " was opened with repairs");
            }
        } catch (const QPDFExc& e) {
            // qpdf reports this when the empty password does not open the file; a PDF that opens
            // without asking for one passes.
            if (e.getErrorCode() == qpdf_e_password) return refuse("the PDF is encrypted");
            return refuse(std::string("the PDF is damaged: ") + e.what());
        } catch (const std::exception& e) {
            return refuse(std::string("the PDF is damaged: ") + e.what());
        }
        return data;
    }
    // canRead is only a first look at the file, so the decoding in pdfFromImageFile can still fail
    // and bring its own reason.
    if (!QImageReader(QString::fromStdString(file.string())).canRead()) return refuse("it is neither PDF nor image");
    std::string error;
    auto pdf = pdfFromImageFile(file, &error);
    if (!pdf) return refuse(error);
    return pdf;
}

}  // namespace vellumokit
