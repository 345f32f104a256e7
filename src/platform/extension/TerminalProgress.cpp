#include "platform/extension/TerminalProgress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

TerminalProgress::TerminalProgress(std::FILE* stream) : stream_(stream), bar_(::isatty(::fileno(stream)) == 1) {}

void TerminalProgress::begin(std::string label) {
    label_ = std::move(label);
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
        std::fprintf(stream_, "%s: %d%%\n", label_.c_str(), percent / 10 * 10);
        std::fflush(stream_);
    }
}

void TerminalProgress::draw() {
    int columns = 80;
    winsize size{};
    if (::ioctl(::fileno(stream_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) columns = size.ws_col;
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
