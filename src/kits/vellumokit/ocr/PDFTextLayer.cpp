/*
 * Writes recognised words into a PDF page as invisible text and finds such a layer again. apply()
 * works out the page's displayed size and the matrix back to user space; layerText() then turns
 * the words into text operators, grouped by orientation, and numbers the distinct characters.
 * Those numbers feed both the font's glyph map and its ToUnicode map, so layerText() has to run
 * before makeFont(). The finished form takes the place of an earlier marked one, or is added to
 * the page's contents under a free name.
 */
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include "kits/vellumokit/ocr/PDFTextLayer.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QUtil.hh>

#include <QString>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "kits/vellumokit/ocr/GlyphlessFont.h"

namespace vellumokit {

namespace {

constexpr const char* kFontResource = "/VellumoGlyphless";

std::string number(double value) {
    // Tiny values become plain zero, so -0.00003 prints as 0. The loop below stops at the decimal
    // point, so 100.0000 becomes 100 and keeps its own zeros.
    if (std::abs(value) < 0.00005) value = 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.4f", value);
    std::string text(buffer);
    // Plain PDF numbers: no exponent, no trailing zeros.
    while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.')) {
        const bool dot = text.back() == '.';
        text.pop_back();
        if (dot) break;
    }
    if (text == "-0") text = "0";
    return text;
}

std::string hex4(unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%04X", value & 0xffffu);
    return buffer;
}

std::string utf16Hex(char32_t code) {
    // Characters above U+FFFF need a surrogate pair: U+1F600 leaves v = 0xF600 and gives D83D
    // DE00.
    if (code > 0xFFFF) {
        const unsigned v = static_cast<unsigned>(code) - 0x10000;
        return hex4(0xD800 + (v >> 10)) + hex4(0xDC00 + (v & 0x3ff));
    }
    return hex4(static_cast<unsigned>(code));
}

std::string toUnicodeCMap(const std::vector<char32_t>& codes) {
    std::string map =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // A CMap allows at most 100 entries in one bfchar block, so 250 characters make blocks of 100,
    // 100 and 50. The entry at index i describes CID i + 1, the numbering layerText() hands out.
    for (std::size_t start = 0; start < codes.size(); start += 100) {
        const std::size_t end = std::min(codes.size(), start + 100);
        map += std::to_string(end - start) + " beginbfchar\n";
        for (std::size_t i = start; i < end; ++i) {
            map += "<" + hex4(static_cast<unsigned>(i + 1)) + "> <" + utf16Hex(codes[i]) + ">\n";
        }
        map += "endbfchar\n";
    }
    map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return map;
}

bool isOurLayer(QPDFObjectHandle object) {
    if (!object.isStream()) return false;
    // The marker decides, not the resource name, which can carry a number or belong to a foreign
    // object.
    QPDFObjectHandle marker = object.getDict().getKey(PDFTextLayer::kMarkerKey);
    return marker.isBool() && marker.getBoolValue();
}

// Builds the chain a composite font needs: Type0 font, CIDFontType2 descendant, descriptor,
// embedded program. Identity-H makes each two-byte code in the text its own CID, so the hex
// strings of layerText() need no further encoding.
QPDFObjectHandle makeFont(QPDF& pdf, const std::string& toUnicode, int cidCount) {
    QPDFObjectHandle program = pdf.newStream(GlyphlessFont::program());
    program.getDict().replaceKey("/Length1",
                                 QPDFObjectHandle::newInteger(static_cast<long long>(GlyphlessFont::program().size())));

    // Every code draws glyph 1 (empty) except the unused code 0.
    std::string gids(static_cast<std::size_t>(cidCount + 1) * 2, '\0');
    // Entries are two bytes, high byte first, so two characters give 00 00 00 01 00 01. Without
    // this map CID 2 would ask for glyph 2, which the two-glyph font does not have.
    for (int cid = 1; cid <= cidCount; ++cid) gids[static_cast<std::size_t>(cid) * 2 + 1] = '\1';

    const std::string name = std::string("/") + GlyphlessFont::kName;
    QPDFObjectHandle descriptor = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /FontDescriptor /FontName " + name + " /Flags 5 /FontBBox [0 " +
        std::to_string(GlyphlessFont::kDescent) + " " + std::to_string(GlyphlessFont::kAdvance) + " " +
        std::to_string(GlyphlessFont::kAscent) + "] /ItalicAngle 0 /Ascent " + std::to_string(GlyphlessFont::kAscent) +
        " /Descent " + std::to_string(GlyphlessFont::kDescent) + " /CapHeight 700 /StemV 80 >>"));
    descriptor.replaceKey("/FontFile2", program);

    QPDFObjectHandle cidFont = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name +
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW " +
        std::to_string(GlyphlessFont::kAdvance) + " >>"));
    cidFont.replaceKey("/FontDescriptor", descriptor);
    cidFont.replaceKey("/CIDToGIDMap", pdf.newStream(gids));

    QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type0 /BaseFont " + name + " /Encoding /Identity-H >>"));
    font.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({cidFont}));
    font.replaceKey("/ToUnicode", pdf.newStream(toUnicode));
    return font;
}

// The page's own /Resources and /XObject dictionaries, unshared: resources
// inherited from the page tree or shared with other pages are copied first, so
// that our layer never lands on another page.
QPDFObjectHandle ownXObjects(QPDFPageObjectHelper& page) {
    QPDFObjectHandle pageObject = page.getObjectHandle();
    QPDFObjectHandle resources = page.getAttribute("/Resources", true);
    resources = resources.isDictionary() ? resources.shallowCopy() : QPDFObjectHandle::newDictionary();
    pageObject.replaceKey("/Resources", resources);
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    // The shallow copy above still points to the same /XObject dictionary, so this level needs a
    // copy of its own.
    xobjects = xobjects.isDictionary() ? xobjects.shallowCopy() : QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    // Handles refer to one shared object, so what the caller puts into this dictionary lands in
    // the page.
    return xobjects;
}

// The text of one layer. PDFium drops text objects whose own box has no
// width, which a turned text matrix with glyph-less glyphs gives; so words of
// each orientation are written upright inside a form of their own whose
// matrix turns them into place.
struct LayerText {
    struct Group {
        std::string content;
        QTransform toDisplay;  // upright frame -> displayed page
        double width = 0, height = 0;
    };
    std::map<int, Group> groups;  // by orientation
    std::vector<char32_t> codes;   // code of CID i + 1
};

// Maps the frame in which turned words are written upright onto the displayed page, whose size is
// given. On a 600 x 800 page, orientation 90 has an upright frame 800 wide and 600 high; its
// origin goes to (0, 800) and its x axis runs down the page.
QTransform uprightToDisplay(int orientation, double width, double height) {
    switch (orientation) {
        case 90: return QTransform(0, -1, 1, 0, 0, height);
        case 180: return QTransform(-1, 0, 0, -1, width, height);
        case 270: return QTransform(0, 1, -1, 0, width, 0);
        default: return QTransform();
    }
}

LayerText layerText(const SmartFoundPage& found, double width, double height) {
    LayerText layer;
    std::map<char32_t, unsigned> cids;
    // Without an image size the scale is 1 and word boxes are taken as points. Otherwise an image
    // 2550 x 3300 on a 612 x 792 page scales by 0.24, with pixel row 0 at y = 792.
    const double imageWidth = found.imageSize.width() > 0 ? found.imageSize.width() : width;
    const double imageHeight = found.imageSize.height() > 0 ? found.imageSize.height() : height;
    // Image pixels (y down) -> displayed page in points (y up).
    const QTransform imageToDisplay(width / imageWidth, 0, 0, -height / imageHeight, 0, height);
    const double advance = GlyphlessFont::kAdvance / 1000.0;
    const double below = -GlyphlessFont::kDescent / 1000.0;

    for (const SmartFoundWord& word : found.words) {
        const std::u32string text = QString::fromStdString(word.text).toStdU32String();
        if (text.empty() || word.box.width() <= 0 || word.box.height() <= 0) continue;
        std::string glyphs;
        for (char32_t code : text) {
            // Characters are numbered from 1 in order of first use and keep their number across
            // all words and groups: "noon" as the first word gives 0001 0002 0002 0001.
            auto [it, added] = cids.emplace(code, static_cast<unsigned>(layer.codes.size() + 1));
            if (added) layer.codes.push_back(code);
            if (it->second <= 0xFFFF) glyphs += hex4(it->second);
        }
        if (glyphs.empty()) continue;
        // Brings the angle into 0 to 270: -90 becomes 270 and 450 becomes 90. An angle that is no
        // multiple of 90 is written as upright text.
        const int orientation = word.orientation % 90 == 0 ? ((word.orientation % 360) + 360) % 360 : 0;
        auto [slot, fresh] = layer.groups.try_emplace(orientation);
        LayerText::Group& group = slot->second;
        if (fresh) {
            const bool turned = orientation == 90 || orientation == 270;
            group.width = turned ? height : width;
            group.height = turned ? width : height;
            group.toDisplay = uprightToDisplay(orientation, width, height);
            // Font size 1 leaves all scaling to each word's Tm matrix, so width and height can be
            // fitted separately.
            group.content = "BT\n3 Tr\n" + std::string(kFontResource) + " 1 Tf\n";
        }
        // QTransform products apply the left factor first: pixels to displayed page, then back
        // into the group's upright frame. There y points up, so box.top() is the lower edge of the
        // word.
        const QRectF box = (imageToDisplay * group.toDisplay.inverted()).mapRect(word.box);
        const double size = box.height();
        // Each glyph advances half an em, so a five-letter word in a box 60 wide and 12 high gets
        // stretch 60 / 2.5 = 24 and size 12. Its baseline lies 0.2 x 12 = 2.4 above the lower
        // edge, which makes the glyph box from descent to ascent fill the word box.
        const double stretch = box.width() / (static_cast<double>(text.size()) * advance);
        group.content += number(stretch) + " 0 0 " + number(size) + " " + number(box.left()) + " " +
                         number(box.top() + below * size) + " Tm\n<" + glyphs + "> Tj\n";
    }
    for (auto& [orientation, group] : layer.groups) group.content += "ET\n";
    return layer;
}

// Wraps content drawn in a frame from (0, 0) to (width, height) as a form; `matrix` places that
// frame in the space of whatever draws it. QTransform and PDF both multiply row vectors, so the
// six numbers carry over in the same order.
QPDFObjectHandle formStream(QPDF& pdf, const std::string& content, double width, double height,
                            const QTransform& matrix, QPDFObjectHandle resources) {
    QPDFObjectHandle form = pdf.newStream(content);
    QPDFObjectHandle dict = form.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, width, height)));
    dict.replaceKey("/Matrix", QPDFObjectHandle::newArray(QPDFObjectHandle::Matrix(
                                   matrix.m11(), matrix.m12(), matrix.m21(), matrix.m22(), matrix.dx(), matrix.dy())));
    dict.replaceKey("/Resources", resources);
    return form;
}

}  // namespace

bool PDFTextLayer::apply(QPDFPageObjectHelper page, const SmartFoundPage& found, std::string* error) {
    try {
        QPDFObjectHandle pageObject = page.getObjectHandle();
        QPDF* owner = pageObject.getOwningQPDF();
        if (owner == nullptr) throw std::runtime_error("page belongs to no document");
        QPDF& pdf = *owner;

        QPDFObjectHandle::Rectangle box = page.getCropBox(false, false).getArrayAsRectangle();
        // The corners may come in either order: [612 792 0 0] still gives origin (0, 0) and size
        // 612 x 792.
        const double llx = std::min(box.llx, box.urx), lly = std::min(box.lly, box.ury);
        const double w = std::abs(box.urx - box.llx), h = std::abs(box.ury - box.lly);
        if (w <= 0 || h <= 0) throw std::runtime_error("page has an empty box");
        int rotate = 0;
        if (QPDFObjectHandle value = page.getAttribute("/Rotate", false); value.isInteger()) {
            // -90 becomes 270; a missing value or one that is no multiple of 90 counts as
            // unrotated.
            rotate = static_cast<int>(((value.getIntValue() % 360) + 360) % 360);
            if (rotate % 90 != 0) rotate = 0;
        }
        // The layer is drawn in the page's displayed frame (points, y up) and
        // turned into user space by its matrix.
        const bool turned = rotate == 90 || rotate == 270;
        const double width = turned ? h : w, height = turned ? w : h;
        std::vector<double> matrix;
        // With /Rotate 90 a 612 x 792 page at the origin is displayed 792 x 612. The displayed
        // corner (0, 0) then lies at (612, 0) in user space, and (792, 612) at (0, 792).
        switch (rotate) {
            case 90: matrix = {0, 1, -1, 0, llx + w, lly}; break;
            case 180: matrix = {-1, 0, 0, -1, llx + w, lly + h}; break;
            case 270: matrix = {0, -1, 1, 0, llx, lly + h}; break;
            default: matrix = {1, 0, 0, 1, llx, lly}; break;
        }

        const LayerText text = layerText(found, width, height);
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey(kFontResource,
                         makeFont(pdf, toUnicodeCMap(text.codes), static_cast<int>(text.codes.size())));
        QPDFObjectHandle fontResources = QPDFObjectHandle::newDictionary();
        fontResources.replaceKey("/Font", fonts);

        // With no usable words this stays empty and the layer is still written, so text from an
        // earlier run is replaced by nothing.
        std::string content;
        QPDFObjectHandle nested = QPDFObjectHandle::newDictionary();
        for (const auto& [orientation, group] : text.groups) {
            if (orientation == 0) {
                content += group.content;
                continue;
            }
            const std::string name = "/Turned" + std::to_string(orientation);
            nested.replaceKey(name, formStream(pdf, group.content, group.width, group.height, group.toDisplay,
                                               fontResources));
            content += "q " + name + " Do Q\n";
        }
        // The turned forms hold fontResources itself. Adding /XObject there instead of to a copy
        // would make those forms list themselves among their own resources.
        QPDFObjectHandle resources = fontResources.shallowCopy();
        if (!nested.getKeys().empty()) resources.replaceKey("/XObject", nested);
        const QTransform toUser(matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]);
        QPDFObjectHandle form = formStream(pdf, content, width, height, toUser, resources);
        form.getDict().replaceKey(kMarkerKey, QPDFObjectHandle::newBool(true));

        // The page itself is first changed here, so a failure in the steps before leaves its
        // resources and contents as they were.
        QPDFObjectHandle xobjects = ownXObjects(page);
        for (const std::string& key : xobjects.getKeys()) {
            if (isOurLayer(xobjects.getKey(key))) {
                // Already drawn by the page's content: swapping the object replaces the text.
                xobjects.replaceKey(key, form);
                return true;
            }
        }
        // Another object may already use the plain name; 1, 2 and so on are then appended until
        // one is free.
        std::string name = kResourceName;
        for (int i = 1; xobjects.hasKey(name); ++i) name = std::string(kResourceName) + std::to_string(i);
        xobjects.replaceKey(name, form);
        // The page's own drawing is closed in q/Q so that a state it leaves set
        // cannot move our layer.
        page.addPageContents(pdf.newStream("q\n"), true);
        // The leading newline keeps Q apart from the last token of the page's own content. A page
        // that already has a layer returns above, so this wrapping is not repeated when the text
        // is written again.
        page.addPageContents(pdf.newStream("\nQ\nq " + name + " Do Q\n"), false);
        return true;
    } catch (const std::exception& problem) {
        if (error != nullptr) *error = problem.what();
        return false;
    }
}

bool PDFTextLayer::hasLayer(QPDFPageObjectHelper page) { return layerCount(page) > 0; }

int PDFTextLayer::layerCount(QPDFPageObjectHelper page) {
    try {
        // Passing false reads inherited or shared resources without copying them into the page, so
        // counting changes nothing.
        QPDFObjectHandle resources = page.getAttribute("/Resources", false);
        if (!resources.isDictionary()) return 0;
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        if (!xobjects.isDictionary()) return 0;
        int count = 0;
        // Counts marked forms in the resources; the page's drawing operators are not read.
        for (const std::string& key : xobjects.getKeys()) count += isOurLayer(xobjects.getKey(key)) ? 1 : 0;
        return count;
    } catch (const std::exception&) {
        // A page whose resources cannot be read counts as having no layer, so hasLayer() is false
        // for it too.
        return 0;
    }
}

}  // namespace vellumokit
