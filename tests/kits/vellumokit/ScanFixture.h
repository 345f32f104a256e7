/*
 * Builds small PDFs in memory and reads PDFs back through command-line tools. makePdf turns a list
 * of page descriptions into one file with qpdf, storing each image either as JPEG or as deflated
 * samples; scanPdf feeds it generated scans, and lockedPdf encrypts what it returns. The builders
 * hand back bytes, while the checks further down take a path, so a generated file has to be on
 * disk before it can be checked. Those checks start a tool and take their answer from its exit
 * code or printed text.
 */
#pragma once

// Test and benchmark fixtures: a generated colour "scan" written with qpdf, and
// the command-line oracles (pdfimages, pdftotext, qpdf --check, ...).
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <zlib.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QImageWriter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/OutsideTools.h"

namespace fixtures {

// Page size in points of 1/72 inch: 210 mm / 25.4 * 72 = 595.28 and 297 mm / 25.4 * 72 = 841.89.
inline constexpr double kA4Width = 595.28;
inline constexpr double kA4Height = 841.89;

// A photographic, noisy colour page: smooth colour fields, some edges and
// sensor-like noise, so that it behaves like a real scan under JPEG.
inline QImage scanImage(int dpi, unsigned seed = 7) {
    // Points to pixels, rounded to the nearest: at 300 dpi the page is 2480.33 by 3507.88, so 2480
    // x 3508 pixels.
    const int width = static_cast<int>(std::lround(kA4Width / 72.0 * dpi));
    const int height = static_cast<int>(std::lround(kA4Height / 72.0 * dpi));
    QImage image(width, height, QImage::Format_RGB888);
    // A fixed seed makes the page repeatable from run to run. The standard does not fix the
    // algorithm of normal_distribution, so exact pixels may still differ between standard
    // libraries.
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 9.0);
    for (int y = 0; y < height; ++y) {
        auto* line = image.scanLine(y);
        const double v = static_cast<double>(y) / height;
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width;
            double r = 150 + 60 * std::sin(u * 9.0 + v * 3.0) + 30 * std::cos(v * 17.0);
            double g = 130 + 70 * std::sin(v * 7.0 - u * 4.0) + 20 * std::sin(u * v * 40.0);
            double b = 120 + 80 * std::cos(u * 5.0 + v * 11.0);
            // dark strokes like printed lines
            if (static_cast<int>(v * 60) % 3 == 0 && std::fmod(u * 37.0, 1.0) < 0.55 && (y % 12) < 3) {
                // Strokes fall in 20 of 60 horizontal bands, over the first 55% of each of 37
                // columns, on 3 pixel rows out of 12. The last figure counts pixels, so strokes
                // get thinner on the page as dpi grows.
                r *= 0.2;
                g *= 0.2;
                b *= 0.25;
            }
            // Each channel draws its own noise. The clamp has to come before the cast: red can
            // reach 150 + 60 + 30 = 240, noise of 18 makes it 258, and converting an out-of-range
            // double to unsigned char is undefined.
            line[3 * x + 0] = static_cast<unsigned char>(std::clamp(r + noise(random), 0.0, 255.0));
            line[3 * x + 1] = static_cast<unsigned char>(std::clamp(g + noise(random), 0.0, 255.0));
            line[3 * x + 2] = static_cast<unsigned char>(std::clamp(b + noise(random), 0.0, 255.0));
        }
    }
    return image;
}

// The result is built from pointer and length because JPEG data contains zero bytes, which would
// end a plain C string early.
inline std::string jpegBytes(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// `size` goes in as the worst-case capacity and comes back as the length really used. Without the
// final resize the stream would carry a tail of NUL bytes.
inline std::string flateBytes(const std::string& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), 6);
    out.resize(size);
    return out;
}

// Rows are copied one by one because QImage pads each to a multiple of four bytes, while PDF wants
// them packed: 101 RGB pixels are 303 bytes of samples but 304 in memory. Any format other than
// Grayscale8 is taken as three bytes per pixel, so colour images must be RGB888.
inline std::string samples(const QImage& image) {
    const int components = image.format() == QImage::Format_Grayscale8 ? 1 : 3;
    std::string raw;
    raw.reserve(static_cast<std::size_t>(image.width()) * image.height() * components);
    for (int y = 0; y < image.height(); ++y) {
        raw.append(reinterpret_cast<const char*>(image.constScanLine(y)),
                   static_cast<std::size_t>(image.width()) * components);
    }
    return raw;
}

enum class Encoding { Flate, DCT };

// A null image leaves out the XObject and an empty text leaves out the text operators, so a page
// can have either, both or neither. `jpegQuality` matters only with Encoding::DCT.
struct FixturePage {
    QImage image;            // none: a text-only page
    Encoding encoding = Encoding::DCT;
    int jpegQuality = 95;
    std::string text = "Squeeze test page";
};

// One page per entry (A4 unless `pagePoints` says otherwise), each image drawn
// over the whole page, with a line of Helvetica text on top (not embedded, as
// many simple producers do).
inline std::string makePdf(const std::vector<FixturePage>& pages, bool shareFirstImage = false,
                           QSizeF pagePoints = QSizeF(kA4Width, kA4Height)) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper helper(pdf);
    auto font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    // Stays uninitialized until the first page with an image. With `shareFirstImage` later image
    // pages point to that same object, and their own pixels, encoding and quality are ignored.
    QPDFObjectHandle shared;
    for (const auto& wanted : pages) {
        auto xobjects = QPDFObjectHandle::newDictionary();
        std::string content;
        if (!wanted.image.isNull()) {
            QPDFObjectHandle image;
            if (shareFirstImage && shared.isInitialized()) {
                image = shared;
            } else {
                // Has to follow the same test as samples(), or the colour space would not match
                // the number of bytes per pixel.
                const bool gray = wanted.image.format() == QImage::Format_Grayscale8;
                image = QPDFObjectHandle::newStream(&pdf);
                auto dict = image.getDict();
                dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
                dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
                dict.replaceKey("/Width", QPDFObjectHandle::newInteger(wanted.image.width()));
                dict.replaceKey("/Height", QPDFObjectHandle::newInteger(wanted.image.height()));
                dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
                dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(gray ? "/DeviceGray" : "/DeviceRGB"));
                if (wanted.encoding == Encoding::DCT) {
                    // The data is already encoded; the filter name passed along tells readers how
                    // to undo it. The null means no decode parameters.
                    image.replaceStreamData(jpegBytes(wanted.image, wanted.jpegQuality),
                                            QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
                } else {
                    image.replaceStreamData(flateBytes(samples(wanted.image)), QPDFObjectHandle::newName("/FlateDecode"),
                                            QPDFObjectHandle::newNull());
                }
                if (!shared.isInitialized()) shared = image;
            }
            xobjects.replaceKey("/Im0", image);
            std::ostringstream draw;
            // An image fills a unit square, so the matrix scales it to the page size. q and Q keep
            // that scaling away from the text that follows.
            draw << "q " << pagePoints.width() << " 0 0 " << pagePoints.height() << " 0 0 cm /Im0 Do Q\n";
            content += draw.str();
        }
        // Comes after the image, so it is painted on top. The text goes into a PDF string
        // unescaped: it must not hold backslashes or unbalanced parentheses. The baseline is 760
        // points up, outside any page that is lower than that.
        if (!wanted.text.empty()) content += "BT /F1 24 Tf 72 760 Td (" + wanted.text + ") Tj ET\n";
        auto resources = QPDFObjectHandle::newDictionary();
        auto fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", font);
        resources.replaceKey("/Font", fonts);
        if (!wanted.image.isNull()) resources.replaceKey("/XObject", xobjects);
        auto page = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        std::ostringstream box;
        box << "[0 0 " << pagePoints.width() << " " << pagePoints.height() << "]";
        page.replaceKey("/MediaBox", QPDFObjectHandle::parse(box.str()));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
        // `false` appends at the end, which keeps pages in the order of the vector.
        helper.addPage(QPDFPageObjectHelper(page), false);
    }
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.setCompressStreams(true);
    // The file ID is derived from the content instead of the time, so equal input gives an equal
    // ID.
    writer.setDeterministicID(true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

inline std::string scanPdf(int dpi = 300, Encoding encoding = Encoding::DCT, int pages = 1) {
    std::vector<FixturePage> specs;
    for (int i = 0; i < pages; ++i) {
        // Seeds 7, 8, 9 and so on give each page its own noise, and the numbered text tells the
        // pages apart.
        specs.push_back({scanImage(dpi, 7 + static_cast<unsigned>(i)), encoding, 95,
                         "Squeeze test page " + std::to_string(i + 1)});
    }
    return makePdf(specs);
}

// -- Oracles ------------------------------------------------------------------

struct Run {
    int exitCode = -1;
    std::string out;
};

// Brings the shared tool runner's result into the std::string form that the parsers below read.
inline Run run(const QString& program, const QStringList& arguments, const QProcessEnvironment* environment = nullptr) {
    const auto result = testsupport::runTool(program, arguments, true, environment);
    return {result.exitCode, result.output.toStdString()};
}

inline bool writeFile(const QString& path, const std::string& data) {
    std::ofstream file(path.toStdString(), std::ios::binary);
    file.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(file);
}

inline std::string readFile(const QString& path) {
    std::ifstream file(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

struct ImageInfo {
    int page = 0;
    int width = 0;
    int height = 0;
    std::string encoding;
    double xppi = 0;
    double yppi = 0;
};

// The images as pdfimages -list sees them.
inline std::vector<ImageInfo> listImages(const QString& pdfPath) {
    // Output without table rows gives an empty list, so a failed tool run looks the same as a PDF
    // without images.
    std::vector<ImageInfo> images;
    std::istringstream lines(run("pdfimages", {"-list", pdfPath}).out);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        if (++lineNumber <= 2) continue;  // header and rule
        std::istringstream fields(line);
        ImageInfo info;
        int number = 0;
        std::string type, color, comp, bpc, interp, object, id;
        // Reads by position, so the order must match the tool's columns; object number and
        // generation are two separate ones. A row that does not parse to the end is dropped, not
        // kept half filled.
        fields >> info.page >> number >> type >> info.width >> info.height >> color >> comp >> bpc >> info.encoding >>
            interp >> object >> id >> info.xppi >> info.yppi;
        if (fields) images.push_back(info);
    }
    return images;
}

inline std::string pdfText(const QString& pdfPath) { return testsupport::pdftotext(pdfPath).toStdString(); }

inline int pageCount(const QString& pdfPath) {
    std::istringstream lines(run("pdfinfo", {pdfPath}).out);
    std::string line;
    while (std::getline(lines, line)) {
        // "Pages:" is six characters long, and stoi skips the blanks before the number. Without
        // such a line, as when the file could not be opened, the result is -1.
        if (line.rfind("Pages:", 0) == 0) return std::stoi(line.substr(6));
    }
    return -1;
}

inline bool qpdfCheck(const QString& pdfPath, std::string* out = nullptr) {
    const auto result = testsupport::qpdfCheck(pdfPath);
    // The output is handed over whether or not the check passed, so a failing test can print it.
    if (out) *out = result.output.toStdString();
    return result.exitCode == 0;
}

// A one-page scan that needs the password "user" to open.
inline std::string lockedPdf() {
    // The null image makes this a text-only page. `good` must outlive `pdf`, since qpdf reads from
    // this buffer without copying it.
    const std::string good = makePdf({{QImage(), Encoding::DCT, 95, "Locked"}});
    QPDF pdf;
    pdf.processMemoryFile("good", good.data(), good.size());
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // The first password opens the file and the second is the owner's. All permissions are
    // granted, so opening is the only thing that is restricted.
    writer.setR6EncryptionParameters("user", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

}  // namespace fixtures
