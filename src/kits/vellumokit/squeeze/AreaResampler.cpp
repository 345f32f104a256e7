#include "kits/vellumokit/squeeze/AreaResampler.h"

#include <algorithm>
#include <cmath>

namespace vellumokit {
namespace {

// Column weights are in units of 1/kColumnOne; row weights in units of
// 1/kRowOne, small enough for 16 bits, which halves the vertical pass's
// vector work.
constexpr std::uint32_t kColumnOne = 65536;
constexpr std::uint32_t kRowOne = 32768;

// Horizontal pass: 16-bit samples with 8 fraction bits, `taps` weights per
// target sample (zeros past its span), summing to kColumnOne; the largest
// sum, 255·256·kColumnOne plus the rounding, still fits 32 bits. A fixed number of taps
// lets the compiler unroll the inner loop.
template <int C, int Taps>
void narrowRow(const std::uint16_t* __restrict in, uchar* __restrict out, int width, int taps,
               const int* __restrict first, const std::uint32_t* __restrict weights) {
    constexpr std::uint32_t half = 1u << 23;
    const int n = Taps > 0 ? Taps : taps;
    for (int x = 0; x < width; ++x, weights += n, out += C) {
        const std::uint16_t* p = in + first[x] * C;
        // Named sums rather than an array, so they stay in registers.
        std::uint32_t s0 = half, s1 = half, s2 = half;
        for (int k = 0; k < n; ++k, p += C) {
            const std::uint32_t w = weights[k];
            s0 += w * p[0];
            if constexpr (C == 3) {
                s1 += w * p[1];
                s2 += w * p[2];
            }
        }
        out[0] = static_cast<uchar>(s0 >> 24);
        if constexpr (C == 3) {
            out[1] = static_cast<uchar>(s1 >> 24);
            out[2] = static_cast<uchar>(s2 >> 24);
        }
    }
}

template <int C>
void narrowRowWithTaps(const std::uint16_t* in, uchar* out, int width, int taps, const int* first,
                       const std::uint32_t* weights) {
    switch (taps) {
        case 1: return narrowRow<C, 1>(in, out, width, taps, first, weights);
        case 2: return narrowRow<C, 2>(in, out, width, taps, first, weights);
        case 3: return narrowRow<C, 3>(in, out, width, taps, first, weights);
        case 4: return narrowRow<C, 4>(in, out, width, taps, first, weights);
        default: return narrowRow<C, 0>(in, out, width, taps, first, weights);
    }
}

// Blocks of a fixed length, which the compiler turns into vector code at -O2.
constexpr std::size_t kBlock = 16;

void setProducts(std::uint32_t* __restrict s, const uchar* __restrict row, std::uint16_t w, std::size_t n) {
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        for (std::size_t k = 0; k < kBlock; ++k) s[i + k] = std::uint32_t{w} * row[i + k];
    }
    for (; i < n; ++i) s[i] = std::uint32_t{w} * row[i];
}

void addProducts(std::uint32_t* __restrict s, const uchar* __restrict row, std::uint16_t w, std::size_t n) {
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        for (std::size_t k = 0; k < kBlock; ++k) s[i + k] += std::uint32_t{w} * row[i + k];
    }
    for (; i < n; ++i) s[i] += std::uint32_t{w} * row[i];
}

void narrowSums(std::uint16_t* __restrict out, const std::uint32_t* __restrict s, std::size_t n) {
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        for (std::size_t k = 0; k < kBlock; ++k) out[i + k] = static_cast<std::uint16_t>((s[i + k] + 64) >> 7);
    }
    for (; i < n; ++i) out[i] = static_cast<std::uint16_t>((s[i] + 64) >> 7);
}

}  // namespace

AreaResampler::Spans AreaResampler::spans(int from, int to, std::uint32_t one) {
    Spans s;
    s.first.resize(static_cast<std::size_t>(to));
    s.count.resize(static_cast<std::size_t>(to));
    s.offset.resize(static_cast<std::size_t>(to));
    const double scale = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        const double begin = i * scale;
        const double end = std::min<double>(from, (i + 1) * scale);
        const int first = static_cast<int>(begin);
        s.first[static_cast<std::size_t>(i)] = first;
        s.offset[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(s.weights.size());
        // Rounded cumulatively, so the shares sum to exactly one and each is
        // off by less than one unit.
        double covered = 0;
        std::uint32_t given = 0;
        int n = 0;
        for (int j = first; j < from && j < end; ++j, ++n) {
            covered += std::min<double>(j + 1, end) - std::max<double>(j, begin);
            const auto upTo = static_cast<std::uint32_t>(std::lround(covered / (end - begin) * one));
            s.weights.push_back(upTo - given);
            given = upTo;
        }
        s.weights.back() += one - given;  // covered ends at 1 up to rounding
        s.count[static_cast<std::size_t>(i)] = n;
    }
    return s;
}

AreaResampler::AreaResampler(int sourceWidth, int sourceHeight, int components, int width, int height)
    : sourceWidth_(sourceWidth), sourceHeight_(sourceHeight), components_(components), width_(width),
      height_(height) {
    if ((components != 1 && components != 3) || width < 1 || height < 1 || width > sourceWidth ||
        height > sourceHeight)
        return;
    columns_ = spans(sourceWidth, width, kColumnOne);
    rows_ = spans(sourceHeight, height, kRowOne);
    // The same number of weights for every column, zeros after its own span.
    columnTaps_ = *std::max_element(columns_.count.begin(), columns_.count.end());
    columnWeights_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(columnTaps_), 0);
    for (int x = 0; x < width; ++x) {
        const auto i = static_cast<std::size_t>(x);
        std::copy_n(columns_.weights.begin() + columns_.offset[i], columns_.count[i],
                    columnWeights_.begin() + static_cast<std::ptrdiff_t>(i * static_cast<std::size_t>(columnTaps_)));
    }
    const auto rowSamples = static_cast<std::size_t>(sourceWidth) * static_cast<std::size_t>(components);
    sums_[0].resize(rowSamples);
    sums_[1].resize(rowSamples);
    // Zeros past the row's end for the zero weights of the last columns.
    narrowed_.assign(rowSamples + static_cast<std::size_t>(columnTaps_) * static_cast<std::size_t>(components), 0);
    valid_ = true;
}

void AreaResampler::addRow(const uchar* row, QImage& target) {
    if (!valid_ || sourceRow_ >= sourceHeight_) return;
    const int j = sourceRow_++;
    const std::size_t n = sums_[0].size();
    // A source row falls into at most two target rows when shrinking.
    for (int t = targetRow_; t < height_ && t <= targetRow_ + 1; ++t) {
        const int first = rows_.first[static_cast<std::size_t>(t)];
        const int count = rows_.count[static_cast<std::size_t>(t)];
        if (j < first) break;
        if (j >= first + count) continue;
        const auto w = static_cast<std::uint16_t>(rows_.weights[rows_.offset[static_cast<std::size_t>(t)] + (j - first)]);
        auto& sums = sums_[t & 1];
        std::uint32_t* s = sums.data();
        if (!started_[t & 1]) {
            setProducts(s, row, w, n);
            started_[t & 1] = true;
        } else {
            addProducts(s, row, w, n);
        }
        if (j == first + count - 1) {
            finishRow(t, sums, target);
            started_[t & 1] = false;
            targetRow_ = t + 1;
        }
    }
}

void AreaResampler::finishRow(int targetRow, std::vector<std::uint32_t>& sums, QImage& target) {
    // 8 fraction bits kept: the rounding here costs at most 1/512 of a level.
    narrowSums(narrowed_.data(), sums.data(), sums.size());
    uchar* out = target.scanLine(targetRow);
    if (components_ == 1) {
        narrowRowWithTaps<1>(narrowed_.data(), out, width_, columnTaps_, columns_.first.data(), columnWeights_.data());
    } else {
        narrowRowWithTaps<3>(narrowed_.data(), out, width_, columnTaps_, columns_.first.data(), columnWeights_.data());
    }
}

QImage AreaResampler::resampled(const QImage& source, int width, int height) {
    const bool grey = source.format() == QImage::Format_Grayscale8;
    if (!grey && source.format() != QImage::Format_RGB888) return {};
    AreaResampler resampler(source.width(), source.height(), grey ? 1 : 3, width, height);
    if (!resampler.isValid()) return {};
    QImage target(width, height, source.format());
    if (target.isNull()) return target;
    for (int y = 0; y < source.height(); ++y) resampler.addRow(source.constScanLine(y), target);
    return target;
}

}  // namespace vellumokit
