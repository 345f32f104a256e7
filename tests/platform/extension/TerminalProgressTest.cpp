/*
 * Runs a progress writer against an in-memory stream and compares the bytes it produces, once as
 * plain lines and once as a bar redrawn in place. The helper drives one whole run, begin, updates,
 * then end, and returns the text. One test covers which percentages are written, the other how
 * control characters in a label are escaped.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/extension/TerminalProgress.h"

namespace {

// What the progress writes for a run of updates, as a bar or as plain lines.
std::string written(bool bar, const std::vector<int>& percents, const std::string& label = "scan.pdf") {
    char* buffer = nullptr;
    std::size_t size = 0;
    // The buffer and its size are final only once the stream is closed, so the text is read after
    // fclose. The buffer is malloc memory that the caller has to free.
    std::FILE* stream = open_memstream(&buffer, &size);
    {
        // The inner scope destroys the progress before its stream is closed.
        platform::TerminalProgress progress(stream, bar);
        progress.begin(label);
        for (int percent : percents) progress.update(percent);
        progress.end();
    }
    std::fclose(stream);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

}  // namespace

TEST(TerminalProgress, PlainLinesAtEveryTenthAndABarRedrawnInPlace) {
    const std::vector<int> percents = {3, 9, 10, 14, 55, 55, 40, 100};
    // Of the input, 3 and 9 stay in the tenth begin() wrote, 14 in that of 10, and 55 gives 50%.
    EXPECT_EQ(written(false, percents), "scan.pdf: 0%\nscan.pdf: 10%\nscan.pdf: 50%\nscan.pdf: 100%\n");
    const std::string bar = written(true, percents);
    EXPECT_EQ(bar.find('\n'), std::string::npos);
    EXPECT_NE(bar.find("scan.pdf ["), std::string::npos);
    EXPECT_NE(bar.find("] 55%"), std::string::npos);
    EXPECT_NE(bar.find("] 100%"), std::string::npos);
    // Going back (40 after 55) and repeats are not drawn; the bar is cleared at the end.
    EXPECT_EQ(bar.find("] 40%"), std::string::npos);
    // The clearing sequence is four bytes, so its last occurrence starts at size minus 4 when
    // nothing follows it.
    EXPECT_EQ(bar.rfind("\r\033[K"), bar.size() - 4);
}

TEST(TerminalProgress, ControlCharactersInANameReachTheTerminalEscaped) {
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"plain name.pdf", "plain name.pdf"},
        {"clear\033[2Jscreen.pdf", "clear\\x1b[2Jscreen.pdf"},
        {"line\nbreak\rback.pdf", "line\\x0abreak\\x0dback.pdf"},
        {"bell\a del\x7f.pdf", "bell\\x07 del\\x7f.pdf"},
        {"csi\xc2\x9b" "31m.pdf", "csi\\u009b31m.pdf"},
        {"Gr\xc3\xbc\xc3\x9fe \xe2\x80\x94 caf\xc3\xa9.pdf", "Gr\xc3\xbc\xc3\x9fe \xe2\x80\x94 caf\xc3\xa9.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(platform::TerminalProgress::printable(c.name), c.shown);
        EXPECT_EQ(written(false, {100}, c.name), c.shown + ": 0%\n" + c.shown + ": 100%\n");
        const std::string bar = written(true, {50}, c.name);
        EXPECT_NE(bar.find(c.shown + " ["), std::string::npos);
        // The only escape sequence left is the bar's own line clearing.
        std::string rest = bar;
        for (std::size_t at; (at = rest.find("\r\033[K")) != std::string::npos;) rest.erase(at, 4);
        EXPECT_EQ(rest.find('\033'), std::string::npos);
    }
}
