#pragma once

#include <string_view>

namespace vellumokit {

// Tells whether decoded page content shows text (Tj, TJ, ' or " at its top
// level) by walking its tokens, without building a qpdf object for each one:
// opening a long document asks this of every page. It reads tokens as qpdf's
// content parser does; where that parser would have to recover or switch
// modes (inline image data, stray delimiters, unclosed strings, NUL bytes), it
// answers `undecided` and the caller asks qpdf's parser.
class ContentTextScanner {
public:
    enum class Answer { text, noText, undecided };
    static Answer scan(std::string_view content);
};

}  // namespace vellumokit
