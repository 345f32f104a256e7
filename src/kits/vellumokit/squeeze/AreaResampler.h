#pragma once

#include <QImage>
#include <cstdint>
#include <vector>

namespace vellumokit {

// The area average of areaDownscaled (each target sample the mean of the
// source area under it, partly covered samples by their share), streamed:
// source rows go in one at a time from the top, as a decoder or inflater
// produces them, so the full-size image is never held. Vertical pass first,
// on 8-bit rows with 15-bit weights into 32-bit sums, then the horizontal
// one on 16-bit sums with 16-bit weights: within 1 of the floating-point reference per sample, at a fraction
// of its cost and memory.
class AreaResampler {
public:
    // A 1- or 3-component image of sourceWidth × sourceHeight to width ×
    // height, neither larger than the source's.
    AreaResampler(int sourceWidth, int sourceHeight, int components, int width, int height);
    bool isValid() const { return valid_; }

    // The next source row (sourceWidth × components bytes). Every target row
    // it completes is written into `target` (width × height, 1 or 3 bytes a
    // pixel as the source).
    void addRow(const uchar* row, QImage& target);
    // Whether every source row has been added.
    bool isComplete() const { return sourceRow_ == sourceHeight_; }

    // A whole Format_Grayscale8 or Format_RGB888 image; null for another
    // format or a size larger than the source's.
    static QImage resampled(const QImage& source, int width, int height);

private:
    struct Spans {
        std::vector<int> first;           // first source sample of each target sample
        std::vector<int> count;           // how many source samples it covers
        std::vector<std::uint32_t> offset;  // where its weights start in `weights`
        std::vector<std::uint32_t> weights;  // shares in units of 1/one, summing to one
    };
    static Spans spans(int from, int to, std::uint32_t one);
    void finishRow(int targetRow, std::vector<std::uint32_t>& sums, QImage& target);

    bool valid_ = false;
    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    int components_ = 0;
    int width_ = 0;
    int height_ = 0;
    Spans columns_;
    Spans rows_;
    int columnTaps_ = 0;                        // the most source samples a target column covers
    std::vector<std::uint32_t> columnWeights_;  // columnTaps_ per target column

    int sourceRow_ = 0;   // the next source row expected
    int targetRow_ = 0;   // the first target row not yet written
    // Vertical sums of the two target rows a source row can fall into (by
    // target row parity), and the 16-bit row the horizontal pass reads.
    std::vector<std::uint32_t> sums_[2];
    bool started_[2] = {false, false};
    std::vector<std::uint16_t> narrowed_;
};

}  // namespace vellumokit
