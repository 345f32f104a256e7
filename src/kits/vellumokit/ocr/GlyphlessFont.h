#pragma once

#include <string>

namespace vellumokit {

// A TrueType font program that inks nothing, for invisible text: glyph 0
// (.notdef) is empty, glyph 1 is a contour of no area with a box of one em;
// both are 500 units of a 1000-unit em wide,
// ascent 800, descent 200. Built in code so that no font file is needed.
class GlyphlessFont {
public:
    static const std::string& program();
    static constexpr const char* kName = "VellumoGlyphless";
    static constexpr int kAdvance = 500;
    static constexpr int kAscent = 800;
    static constexpr int kDescent = -200;
};

}  // namespace vellumokit
