#pragma once

#include <sane/sane.h>

#include <QByteArray>
#include <QImage>
#include <array>
#include <cstdint>
#include <optional>

namespace platform {

// Collects the frames of one page as sane_read delivers them and makes the
// image: gray and RGB frames, or the three frames of a three-pass scanner;
// depth 1 (a set bit is black for gray), 8 or 16 (host byte order); a height
// of -1 (hand-held scanners) is learnt from the data. A frame that ends
// early keeps its complete lines.
class SaneFrameAssembler {
public:
    enum class Result { ok, inconsistent, tooLarge };

    // Pages above this are refused as out of memory.
    static constexpr std::int64_t kMaxPageBytes = std::int64_t(1) << 30;

    // Parameters whose depth, bytes per line and sizes add up.
    static bool parametersAddUp(const SANE_Parameters& parameters);

    // Starts the next frame of the page; a three-pass frame must match the
    // first one's sizes and name a colour not seen yet.
    Result beginFrame(const SANE_Parameters& parameters);
    Result append(const SANE_Byte* data, std::size_t length);
    // Whether the page has all its frames (the last frame ended).
    bool isComplete() const { return complete_; }
    void endFrame();

    // The page (its resolution set), or none when nothing came or Qt
    // cannot allocate the image.
    std::optional<QImage> image(double dotsPerInch) const;

private:
    int lineCount() const;

    std::optional<SANE_Parameters> first_;
    std::array<QByteArray, 3> channels_;  // the RGB frames of a three-pass page
    QByteArray single_;                   // a gray or RGB frame
    int current_ = -1;                    // channel index of the frame being read, -1 single
    std::array<bool, 3> seen_{};
    bool threePass_ = false;
    bool complete_ = false;
    bool lastFrame_ = false;
};

}  // namespace platform
