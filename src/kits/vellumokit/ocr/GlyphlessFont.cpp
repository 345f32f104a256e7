#include "kits/vellumokit/ocr/GlyphlessFont.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace vellumokit {

namespace {

class Bytes {
public:
    Bytes& u16(int value) {
        data.push_back(static_cast<char>((value >> 8) & 0xff));
        data.push_back(static_cast<char>(value & 0xff));
        return *this;
    }
    Bytes& u32(std::uint32_t value) {
        u16(static_cast<int>(value >> 16));
        return u16(static_cast<int>(value & 0xffff));
    }
    Bytes& raw(std::string_view text) {
        data.append(text);
        return *this;
    }
    Bytes& zeros(int count) {
        data.append(static_cast<std::size_t>(count), '\0');
        return *this;
    }
    std::string data;
};

std::uint32_t checksum(const std::string& table) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < table.size(); i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            word = (word << 8) | (i + k < table.size() ? static_cast<unsigned char>(table[i + k]) : 0u);
        }
        sum += word;
    }
    return sum;
}

std::string utf16(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back('\0');
        out.push_back(c);
    }
    return out;
}

std::string build() {
    const int advance = GlyphlessFont::kAdvance, ascent = GlyphlessFont::kAscent, descent = GlyphlessFont::kDescent;
    std::vector<std::pair<std::string, std::string>> tables;

    Bytes os2;
    os2.u16(4).u16(advance).u16(400).u16(5).u16(0);           // version, avg width, weight, width class, fsType
    os2.u16(500).u16(500).u16(0).u16(100).u16(500).u16(500);  // sub- and superscript sizes and offsets
    os2.u16(0).u16(350).u16(50).u16(300).u16(0);              // strikeout, family class
    os2.zeros(10).zeros(16).raw("NONE");                       // panose, unicode ranges, vendor
    os2.u16(0x40).u16(0x20).u16(0x20);                         // regular, first and last character
    os2.u16(ascent).u16(descent & 0xffff).u16(0).u16(ascent).u16(-descent);
    os2.u32(1).u32(0).u16(500).u16(700).u16(0).u16(0x20).u16(0);
    tables.emplace_back("OS/2", os2.data);

    // One segment maps the blank to glyph 1; the final one closes the table.
    Bytes cmap;
    cmap.u16(0).u16(1).u16(3).u16(1).u32(12);
    cmap.u16(4).u16(32).u16(0).u16(4).u16(4).u16(1).u16(0);
    cmap.u16(0x20).u16(0xffff).u16(0).u16(0x20).u16(0xffff).u16((1 - 0x20) & 0xffff).u16(1).u16(0).u16(0);
    tables.emplace_back("cmap", cmap.data);

    // Glyph 1 is one closed contour of two points, a line there and back:
    // it covers no area, so nothing is ever inked, but its box spans the em.
    // Readers that measure text by glyph boxes (PDFium) drop turned words
    // whose glyphs have no box at all.
    Bytes glyf;
    glyf.u16(1).u16(0).u16(descent & 0xffff).u16(advance).u16(ascent);  // contours, box
    glyf.u16(1).u16(0);                                                   // last point, no instructions
    glyf.raw(std::string("\x01\x01", 2));                                // both points on the curve
    glyf.u16(0).u16(advance).u16(descent & 0xffff).u16((ascent - descent) & 0xffff);  // x and y deltas
    tables.emplace_back("glyf", glyf.data);

    Bytes head;
    head.u32(0x00010000).u32(0x00010000).u32(0).u32(0x5F0F3CF5).u16(0x000B).u16(1000);
    head.zeros(16);  // created, modified
    head.u16(0).u16(descent & 0xffff).u16(advance).u16(ascent).u16(0).u16(8).u16(2).u16(0).u16(0);
    tables.emplace_back("head", head.data);

    Bytes hhea;
    hhea.u32(0x00010000).u16(ascent).u16(descent & 0xffff).u16(0).u16(advance).u16(0).u16(0).u16(0);
    hhea.u16(1).u16(0).u16(0).zeros(8).u16(0).u16(2);
    tables.emplace_back("hhea", hhea.data);

    Bytes hmtx;
    hmtx.u16(advance).u16(0).u16(advance).u16(0);
    tables.emplace_back("hmtx", hmtx.data);

    Bytes loca;
    loca.u16(0).u16(0).u16(static_cast<int>(glyf.data.size() / 2));  // short offsets count words
    tables.emplace_back("loca", loca.data);

    Bytes maxp;
    maxp.u32(0x00010000).u16(2).u16(2).u16(1).zeros(4).u16(2).zeros(16);  // 2 glyphs, 2 points, 1 contour
    tables.emplace_back("maxp", maxp.data);

    const std::pair<int, std::string> names[] = {
        {1, GlyphlessFont::kName}, {2, "Regular"}, {4, GlyphlessFont::kName}, {6, GlyphlessFont::kName}};
    Bytes name;
    std::string strings;
    name.u16(0).u16(static_cast<int>(std::size(names))).u16(6 + 12 * static_cast<int>(std::size(names)));
    for (const auto& [id, text] : names) {
        const std::string encoded = utf16(text);
        name.u16(3).u16(1).u16(0x409).u16(id).u16(static_cast<int>(encoded.size())).u16(static_cast<int>(strings.size()));
        strings += encoded;
    }
    name.raw(strings);
    tables.emplace_back("name", name.data);

    Bytes post;
    post.u32(0x00030000).u32(0).u16(-100 & 0xffff).u16(50).u32(1).zeros(16);
    tables.emplace_back("post", post.data);

    // The table directory, tables sorted by tag as above, each 4-byte aligned.
    const int count = static_cast<int>(tables.size());
    int power = 1, log2 = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log2;
    }
    Bytes font;
    font.u32(0x00010000).u16(count).u16(power * 16).u16(log2).u16(count * 16 - power * 16);
    std::uint32_t offset = 12 + 16 * static_cast<std::uint32_t>(count);
    std::string body;
    std::size_t headOffset = 0;
    for (const auto& [tag, data] : tables) {
        font.raw(tag).u32(checksum(data)).u32(offset).u32(static_cast<std::uint32_t>(data.size()));
        if (tag == "head") headOffset = offset;
        std::string padded = data;
        padded.append((4 - padded.size() % 4) % 4, '\0');
        body += padded;
        offset += static_cast<std::uint32_t>(padded.size());
    }
    std::string result = font.data + body;
    const std::uint32_t adjustment = 0xB1B0AFBAu - checksum(result);
    for (int i = 0; i < 4; ++i) {
        result[headOffset + 8 + i] = static_cast<char>((adjustment >> (24 - 8 * i)) & 0xff);
    }
    return result;
}

}  // namespace

const std::string& GlyphlessFont::program() {
    static const std::string bytes = build();
    return bytes;
}

}  // namespace vellumokit
