#pragma once

#include <cstdio>
#include <string>

namespace platform {

// How far the current file has come, on standard error: a bar redrawn in
// place when it is a terminal, else a plain line at every tenth.
class TerminalProgress {
public:
    explicit TerminalProgress(std::FILE* stream = stderr);
    TerminalProgress(std::FILE* stream, bool bar) : stream_(stream), bar_(bar) {}

    bool showsBar() const { return bar_; }
    void begin(std::string label);
    void update(int percent);
    // Clears the bar, so that the next line starts clean.
    void end();

private:
    void draw();

    std::FILE* stream_;
    bool bar_;
    std::string label_;
    int percent_ = -1;
    bool drawn_ = false;
};

}  // namespace platform
