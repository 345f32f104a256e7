/*
 * Walks decoded page content once, token by token, to find a text-showing operator outside arrays
 * and dictionaries. A stack of open brackets tells operators from operands, while strings, names
 * and comments are skipped so that their letters are never taken for operators. The first such
 * operator ends the scan with `text`; anything the walk cannot read with certainty ends it with
 * `undecided`.
 */
#include "kits/vellumokit/document/ContentTextScanner.h"

#include <string>

namespace vellumokit {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f'; }

bool isDelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

// NUL and vertical tab are white space to some readers and not to others.
bool isAmbiguous(char c) { return c == '\0' || c == '\v'; }

// The characters that make up names, numbers and operators; the others end such a word.
bool isRegular(char c) { return !isSpace(c) && !isDelimiter(c) && !isAmbiguous(c); }

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool showsText(std::string_view word) { return word == "Tj" || word == "TJ" || word == "'" || word == "\""; }

// Deeper nesting than real content has; qpdf's parser gives up on such data.
constexpr std::size_t kMaxDepth = 100;

}  // namespace

ContentTextScanner::Answer ContentTextScanner::scan(std::string_view s) {
    std::string open;  // '[' and '<' (for "<<") of the arrays and dictionaries not yet closed
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = s[i];
        if (isSpace(c)) {
            ++i;
        } else if (isAmbiguous(c)) {
            return Answer::undecided;
        } else if (c == '%') {
            while (i < n && s[i] != '\n' && s[i] != '\r') ++i;
        } else if (c == '(') {
            // Balanced parentheses may stand unescaped in a string, so (a(b)c) is one token and
            // ends at the second ')'.
            int nesting = 1;
            ++i;
            while (i < n && nesting > 0) {
                if (s[i] == '\\') {
                    // Skips the escaped character, so \) does not close the string. A backslash at
                    // the very end moves i past n; the loop then stops with nesting above 0 and
                    // the answer is undecided.
                    i += 2;
                    continue;
                }
                if (s[i] == '(') ++nesting;
                if (s[i] == ')') --nesting;
                ++i;
            }
            if (nesting > 0) return Answer::undecided;
        } else if (c == '<' && i + 1 < n && s[i + 1] == '<') {
            // "<<" must be tested before the single '<', or a dictionary would be read as a hex
            // string.
            if (open.size() >= kMaxDepth) return Answer::undecided;
            open.push_back('<');
            i += 2;
        } else if (c == '<') {
            ++i;
            while (i < n && s[i] != '>') {
                if (!isHexDigit(s[i]) && !isSpace(s[i])) return Answer::undecided;
                ++i;
            }
            if (i >= n) return Answer::undecided;
            ++i;
        } else if (c == '>') {
            // Outside hex strings, '>' is valid only as the ">>" of the innermost open dictionary.
            if (i + 1 >= n || s[i + 1] != '>' || open.empty() || open.back() != '<') return Answer::undecided;
            open.pop_back();
            i += 2;
        } else if (c == '[') {
            if (open.size() >= kMaxDepth) return Answer::undecided;
            open.push_back('[');
            ++i;
        } else if (c == ']') {
            if (open.empty() || open.back() != '[') return Answer::undecided;
            open.pop_back();
            ++i;
        } else if (c == '/') {
            // Skipping the whole name keeps a font called /Tj from counting as an operator.
            ++i;
            while (i < n && isRegular(s[i])) ++i;
        } else if (isDelimiter(c)) {
            return Answer::undecided;  // ')', '{', '}' out of place
        } else {
            // Numbers are read as words too and simply match nothing: in "/F1 12 Tf (Hi) Tj", 12
            // and Tf pass and Tj answers text.
            const std::size_t start = i;
            while (i < n && isRegular(s[i])) ++i;
            if (!open.empty()) continue;  // operands inside arrays and dictionaries are no operators
            const std::string_view word = s.substr(start, i - start);
            if (showsText(word)) return Answer::text;
            // Inline image data follows; qpdf's parser finds where it ends.
            if (word == "ID") return Answer::undecided;
        }
    }
    // An array or dictionary left open may have hidden an operator, so noText is given only when
    // all are closed.
    return open.empty() ? Answer::noText : Answer::undecided;
}

}  // namespace vellumokit
