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
    // `label` is shown with its control characters escaped (see printable).
    void begin(const std::string& label);
    void update(int percent);
    // Clears the bar, so that the next line starts clean.
    void end();

    // A name for people on a terminal: C0 and C1 control characters and DEL
    // (which would move the cursor, clear lines or start escape sequences)
    // shown as \xNN or \u00NN; everything else as it is.
    static std::string printable(const std::string& text);

private:
    void draw();

    std::FILE* stream_;
    bool bar_;
    std::string label_;
    int percent_ = -1;
    bool drawn_ = false;
};

}  // namespace platform
