/*
 * Reports the percentage of one labelled job on a stdio stream, as a bar rewritten in place or as
 * plain lines. begin() stores the escaped label and starts at 0%, update() lets only rising values
 * through and chooses the form, and end() wipes a drawn bar and makes the object ready for the
 * next job. Both forms flush at once, so progress is seen while the work still runs.
 */
#include "platform/extension/TerminalProgress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace platform {

TerminalProgress::TerminalProgress(std::FILE* stream) : stream_(stream), bar_(::isatty(::fileno(stream)) == 1) {}

std::string TerminalProgress::printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the test below 0x20,
        // so ordinary UTF-8 text would be escaped.
        const auto c = static_cast<unsigned char>(text[i]);
        char escaped[8];
        if (c < 0x20 || c == 0x7f) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // U+0080 to U+009F in UTF-8: terminals take them as controls too (CSI is U+009B).
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(text[++i]));
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void TerminalProgress::begin(const std::string& label) {
    label_ = printable(label);
    // Below the clamped range, so that update(0) gets past its check and 0% is shown at once.
    percent_ = -1;
    update(0);
}

void TerminalProgress::update(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (percent <= percent_) return;
    const int before = percent_;
    percent_ = percent;
    if (bar_) {
        draw();
    } else if (before < 0 || percent / 10 > before / 10) {
        // Going from 19 to 20 prints 20%, from 21 to 29 nothing, and from 35 to 47 prints 40%.
        std::fprintf(stream_, "%s: %d%%\n", label_.c_str(), percent / 10 * 10);
        std::fflush(stream_);
    }
}

void TerminalProgress::draw() {
    int columns = 80;
    winsize size{};
    if (::ioctl(::fileno(stream_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) columns = size.ws_col;
    // With 80 columns and a label of 20 bytes, 50 is cut to 40, and 45% fills 18 of them.
    const int width = std::clamp(columns - 10 - static_cast<int>(label_.size()), 10, 40);
    const int filled = width * percent_ / 100;
    std::string line = "\r\033[K" + label_ + " [" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(width - filled), ' ') + "] " + std::to_string(percent_) + "%";
    std::fputs(line.c_str(), stream_);
    std::fflush(stream_);
    drawn_ = true;
}

void TerminalProgress::end() {
    if (bar_ && drawn_) {
        std::fputs("\r\033[K", stream_);
        std::fflush(stream_);
    }
    drawn_ = false;
    percent_ = -1;
}

}  // namespace platform
