#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/extension/TerminalProgress.h"

namespace {

// What the progress writes for a run of updates, as a bar or as plain lines.
std::string written(bool bar, const std::vector<int>& percents) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    {
        platform::TerminalProgress progress(stream, bar);
        progress.begin("scan.pdf");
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
    EXPECT_EQ(written(false, percents), "scan.pdf: 0%\nscan.pdf: 10%\nscan.pdf: 50%\nscan.pdf: 100%\n");
    const std::string bar = written(true, percents);
    EXPECT_EQ(bar.find('\n'), std::string::npos);
    EXPECT_NE(bar.find("scan.pdf ["), std::string::npos);
    EXPECT_NE(bar.find("] 55%"), std::string::npos);
    EXPECT_NE(bar.find("] 100%"), std::string::npos);
    // Going back (40 after 55) and repeats are not drawn; the bar is cleared at the end.
    EXPECT_EQ(bar.find("] 40%"), std::string::npos);
    EXPECT_EQ(bar.rfind("\r\033[K"), bar.size() - 4);
}
