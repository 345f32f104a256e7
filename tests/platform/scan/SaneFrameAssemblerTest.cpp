// Frames as backends send them, well-formed or not.
#include <gtest/gtest.h>

#include <vector>

#include "platform/scan/SaneFrameAssembler.h"

namespace {

using Result = platform::SaneFrameAssembler::Result;

// Describes one frame as a backend would announce it. A lines value of -1 is SANE's way to say
// that the height is not known yet. The last flag defaults to true, which suits pages sent as a
// single frame; three-pass tests pass false for all but the final one.
SANE_Parameters parameters(SANE_Frame format, int depth, int width, int lines, int bytesPerLine, bool last = true) {
    SANE_Parameters p{};
    p.format = format;
    p.last_frame = last ? SANE_TRUE : SANE_FALSE;
    p.depth = depth;
    p.pixels_per_line = width;
    p.lines = lines;
    p.bytes_per_line = bytesPerLine;
    return p;
}

// The name becomes the suffix of the test's name, so it has to be unique and made of letters and
// digits.
struct BadParameters {
    const char* name;
    SANE_Parameters parameters;
};

class BadParametersTest : public ::testing::TestWithParam<BadParameters> {};

TEST_P(BadParametersTest, ParametersThatDoNotAddUpAreRefused) {
    platform::SaneFrameAssembler page;
    EXPECT_EQ(page.beginFrame(GetParam().parameters), Result::inconsistent);
}

// Each case breaks one rule. Ten pixels need 10 bytes in gray, 30 in RGB and 20 at 16 bits, and 17
// one-bit pixels need 3 bytes; each Short case is one byte below that. Depth4 has enough bytes for
// its pixels (5 for ten), so there the depth itself is refused. A height of 0 is an error, unlike
// -1.
INSTANTIATE_TEST_SUITE_P(
    Frames, BadParametersTest,
    ::testing::Values(BadParameters{"Depth4", parameters(SANE_FRAME_GRAY, 4, 10, 10, 5)},
                      BadParameters{"ShortGrayLine", parameters(SANE_FRAME_GRAY, 8, 10, 10, 9)},
                      BadParameters{"ShortRgbLine", parameters(SANE_FRAME_RGB, 8, 10, 10, 29)},
                      BadParameters{"Short16BitLine", parameters(SANE_FRAME_GRAY, 16, 10, 10, 19)},
                      BadParameters{"ShortBitLine", parameters(SANE_FRAME_GRAY, 1, 17, 10, 2)},
                      BadParameters{"NoPixels", parameters(SANE_FRAME_GRAY, 8, 0, 10, 1)},
                      BadParameters{"NoLines", parameters(SANE_FRAME_GRAY, 8, 10, 0, 10)},
                      BadParameters{"UnknownFormat", parameters(SANE_Frame(9), 8, 10, 10, 10)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaneFrameAssemblerTest, ThreePassFramesMustMatchTheFirstAndNotRepeat) {
    platform::SaneFrameAssembler page;
    ASSERT_EQ(page.beginFrame(parameters(SANE_FRAME_RED, 8, 4, 2, 4, false)), Result::ok);
    // Five bytes for five pixels would be valid for a first frame; it is refused because the red
    // frame was four pixels wide.
    EXPECT_EQ(page.beginFrame(parameters(SANE_FRAME_GREEN, 8, 5, 2, 5, false)), Result::inconsistent);
    // A fresh assembler, so that the refusal of the second red frame cannot stem from the refused
    // green one.
    platform::SaneFrameAssembler again;
    ASSERT_EQ(again.beginFrame(parameters(SANE_FRAME_RED, 8, 4, 2, 4, false)), Result::ok);
    EXPECT_EQ(again.beginFrame(parameters(SANE_FRAME_RED, 8, 4, 2, 4, false)), Result::inconsistent);
}

TEST(SaneFrameAssemblerTest, AFrameThatEndsEarlyKeepsItsCompleteLines) {
    platform::SaneFrameAssembler page;
    ASSERT_EQ(page.beginFrame(parameters(SANE_FRAME_GRAY, 8, 4, 10, 4)), Result::ok);
    const std::vector<SANE_Byte> data(4 * 3 + 2, 200);  // three lines and part of a fourth
    ASSERT_EQ(page.append(data.data(), data.size()), Result::ok);
    // Of the 14 bytes, 12 make three lines of 4. The last 2 are dropped, and the announced height
    // of 10 gives way to the 3 lines that arrived.
    page.endFrame();
    const auto image = page.image(150);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(4, 3));
    EXPECT_EQ(qGray(image->pixel(3, 2)), 200);
    // QImage stores whole dots per metre. 150 dpi is 5905.5 of them, so the value read back is off
    // by about 0.01, within the tolerance.
    EXPECT_NEAR(image->dotsPerMeterX() * 0.0254, 150, 0.05);
}

TEST(SaneFrameAssemblerTest, BitsSetAreBlackAndPaddingIsIgnored) {
    platform::SaneFrameAssembler page;
    // Ten one-bit pixels fit in 2 bytes, but the line is declared as 3, so the third byte is
    // padding and its set bits must not widen the image.
    ASSERT_EQ(page.beginFrame(parameters(SANE_FRAME_GRAY, 1, 10, 1, 3)), Result::ok);
    // The highest bit is the leftmost pixel. The first byte sets pixels 0 and 2; the second sets
    // its second bit, which is pixel 9.
    const SANE_Byte line[3] = {0b10100000, 0b01000000, 0xff};
    page.append(line, 3);
    page.endFrame();
    const auto image = page.image(300);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 10);
    EXPECT_EQ(qGray(image->pixel(0, 0)), 0);
    EXPECT_EQ(qGray(image->pixel(1, 0)), 255);
    EXPECT_EQ(qGray(image->pixel(2, 0)), 0);
    EXPECT_EQ(qGray(image->pixel(9, 0)), 0);
    EXPECT_EQ(qGray(image->pixel(8, 0)), 255);
}

TEST(SaneFrameAssemblerTest, ThreePassFramesMakeOneColourImageInAnyOrder) {
    platform::SaneFrameAssembler page;
    // Paired by index with values: blue is 30, red 10 and green 20, so the pixel must come out as
    // (10, 20, 30) whatever the order of arrival.
    const SANE_Frame order[] = {SANE_FRAME_BLUE, SANE_FRAME_RED, SANE_FRAME_GREEN};
    const SANE_Byte values[] = {30, 10, 20};
    for (int i = 0; i < 3; ++i) {
        // The height is unknown here and follows from the data: 4 bytes at 2 per line are two
        // lines. Only the third frame is marked as the last.
        ASSERT_EQ(page.beginFrame(parameters(order[i], 8, 2, -1, 2, i == 2)), Result::ok);
        const SANE_Byte data[4] = {values[i], values[i], values[i], values[i]};
        page.append(data, 4);
        page.endFrame();
    }
    ASSERT_TRUE(page.isComplete());
    const auto image = page.image(72);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(2, 2));
    EXPECT_EQ(image->pixel(1, 1), qRgb(10, 20, 30));
}

TEST(SaneFrameAssemblerTest, PagesOverOneGibibyteAreRefused) {
    platform::SaneFrameAssembler page;
    // The line length is right for 60000 pixels of 6 bytes, so the size alone is at fault: 60000
    // lines of 360000 bytes are 21.6 billion bytes, more than a 32-bit product can hold.
    EXPECT_EQ(page.beginFrame(parameters(SANE_FRAME_RGB, 16, 60000, 60000, 360000)), Result::tooLarge);
    platform::SaneFrameAssembler unknownHeight;
    // With the height unknown there is no total to check at the start, so the limit has to be
    // enforced as the data comes in. The 1024 bytes already held plus a full kMaxPageBytes go over
    // it.
    ASSERT_EQ(unknownHeight.beginFrame(parameters(SANE_FRAME_GRAY, 8, 1, -1, 1)), Result::ok);
    const std::vector<SANE_Byte> chunk(1024, 0);
    ASSERT_EQ(unknownHeight.append(chunk.data(), chunk.size()), Result::ok);
    // Refused before a byte is copied, so the length may exceed the buffer.
    EXPECT_EQ(unknownHeight.append(chunk.data(), std::size_t(platform::SaneFrameAssembler::kMaxPageBytes)),
              Result::tooLarge);
}

// A frame without one complete line yields an empty result and not an image of no height, so
// callers have to test it before use.
TEST(SaneFrameAssemblerTest, NothingReadGivesNoImage) {
    platform::SaneFrameAssembler page;
    ASSERT_EQ(page.beginFrame(parameters(SANE_FRAME_GRAY, 8, 4, 10, 4)), Result::ok);
    page.endFrame();
    EXPECT_FALSE(page.image(300));
}

}  // namespace
