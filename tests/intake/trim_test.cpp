// Ink-span search, line trimming and horizontal doubling.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "core/status.h"
#include "intake/trim.h"

using namespace rasterout;

namespace {

struct SpanCase {
    const char* name;
    std::vector<uint8_t> data;
    int bits;
    int16_t start, count;        // span handed in (pixels)
    int16_t spanStart, spanCount;  // inked span found
    // Trimmed form: first byte, middle byte count, edge bytes.
    int16_t byteStart, middle;
    uint8_t edge0, edge1;
};

void PrintTo(const SpanCase& c, std::ostream* os) { *os << c.name; }

const SpanCase kSpanCases[] = {
    // Pixels 3..20 all inked: byte 0 AND 0x1F, byte 1 whole, byte 2 AND 0xF8.
    {"1bit_3_to_20", {0xFF, 0xAB, 0xFF}, 1, 3, 18, 3, 18, 0, 1, 0x1F, 0xF8},
    // Ink at pixels 3 and 29 with zero bytes between.
    {"1bit_zero_middle", {0x10, 0x00, 0x00, 0x04}, 1, 0, 32, 3, 27, 0, 2, 0x10, 0x04},
    // Span inside one byte: masked on both sides, stored as one byte.
    {"1bit_one_byte", {0xFF}, 1, 2, 3, 2, 3, 0, 0, 0x38, 0x00},
    // Span across two partial edge bytes of full ink.
    {"1bit_partial_edges", {0xFF, 0xFF}, 1, 5, 6, 5, 6, 0, 0, 0x07, 0xE0},
    // Backward search over whole zero bytes to an inner byte.
    {"1bit_backward_skip", {0x00, 0x40, 0x00, 0x00, 0x80}, 1, 0, 32, 9, 1, 1, 0, 0x40, 0x00},
    // A span ending inside a byte keeps only the pixels before its end.
    {"2bit_end_one_pixel", {0x03, 0x00, 0xFF}, 2, 3, 6, 3, 6, 0, 1, 0x03, 0xC0},
    {"2bit_end_two_pixels", {0x03, 0x00, 0xFF}, 2, 3, 7, 3, 7, 0, 1, 0x03, 0xF0},
    {"2bit_end_three_pixels", {0x03, 0x00, 0xFF}, 2, 3, 8, 3, 8, 0, 1, 0x03, 0xFC},
    // A 2-bit pixel is inked by either of its bits.
    {"2bit_low_bit_pixel", {0x01}, 2, 0, 4, 3, 1, 0, 0, 0x01, 0x00},
    {"4bit_both_edges", {0x0A, 0xB0}, 4, 0, 4, 1, 2, 0, 0, 0x0A, 0xB0},
    {"4bit_start_inside_byte", {0xF1, 0x00, 0x00}, 4, 1, 5, 1, 1, 0, 0, 0x01, 0x00},
    {"8bit", {0x00, 0x00, 0x05, 0x00}, 8, 0, 4, 2, 1, 2, 0, 0x05, 0x00},
};

class InkSpan : public ::testing::TestWithParam<SpanCase> {};

TEST_P(InkSpan, FindsSpanAndTrimsEdges) {
    const SpanCase& c = GetParam();
    int16_t start = c.start, count = c.count;
    ASSERT_EQ(FindInkSpan(c.data.data(), c.bits, &start, &count), kStatusOk);
    EXPECT_EQ(start, c.spanStart);
    EXPECT_EQ(count, c.spanCount);

    start = c.start;
    count = c.count;
    uint8_t edges[2] = {0xEE, 0xEE};
    ASSERT_EQ(TrimLine(c.data.data(), c.bits, &start, &count, edges), kStatusOk);
    EXPECT_EQ(start, c.byteStart);
    EXPECT_EQ(count, c.middle);
    EXPECT_EQ(edges[0], c.edge0);
    EXPECT_EQ(edges[1], c.edge1);
}

INSTANTIATE_TEST_SUITE_P(Cases, InkSpan, ::testing::ValuesIn(kSpanCases),
                         [](const ::testing::TestParamInfo<SpanCase>& info) { return info.param.name; });

TEST(InkSpan, BlankSpans) {
    // Ink lies only outside the span, or nowhere; an empty span is blank.
    const uint8_t data[] = {0x10, 0x00, 0x00, 0x01, 0xFF};
    const struct {
        int bits;
        int16_t start, count;
    } cases[] = {{1, 4, 20}, {1, 4, 27}, {2, 2, 13}, {4, 1, 6}, {1, 9, 0}};
    for (const auto& c : cases) {
        int16_t start = c.start, count = c.count;
        ASSERT_EQ(FindInkSpan(data, c.bits, &start, &count), kStatusOk);
        EXPECT_EQ(count, 0) << c.bits << " " << c.start;
        EXPECT_EQ(start, c.start) << "a blank search leaves start unchanged";

        start = c.start;
        count = c.count;
        uint8_t edges[2] = {0xEE, 0xEE};
        ASSERT_EQ(TrimLine(data, c.bits, &start, &count, edges), kStatusOk);
        EXPECT_EQ(start, 0);
        EXPECT_EQ(edges[0], 0);
        EXPECT_EQ(edges[1], 0);
    }
}

// Long lines: blank stretches of every length around the 8- and 32-byte
// steps of the search, on both sides, against a pixel-by-pixel reading.
TEST(InkSpan, LongBlankStretchesOnBothSides) {
    const int kBytes = 200;
    const int positions[] = {0, 1, 7, 8, 9, 31, 32, 33, 40, 63, 64, 65, 100, 167, 168, 198, 199};
    for (int bits : {1, 2, 4, 8}) {
        const int perByte = 8 / bits;
        for (int lo : positions) {
            for (int hi : positions) {
                if (hi < lo) continue;
                std::vector<uint8_t> line(kBytes, 0);
                line[lo] = 0x01;  // the last pixel of byte lo
                line[hi] |= 0x80;  // the first pixel of byte hi
                // The whole line, and one that starts and ends a pixel inside.
                for (int inset : {0, 1}) {
                    const int from = inset, to = kBytes * perByte - inset;
                    int first = -1, last = -1;
                    for (int d = from; d < to; ++d) {
                        const int shift = 8 - bits * (d % perByte + 1);
                        if (((line[d / perByte] >> shift) & ((1 << bits) - 1)) == 0) continue;
                        if (first < 0) first = d;
                        last = d;
                    }
                    int16_t start = static_cast<int16_t>(from), count = static_cast<int16_t>(to - from);
                    ASSERT_EQ(FindInkSpan(line.data(), bits, &start, &count), kStatusOk);
                    if (first < 0) {
                        EXPECT_EQ(count, 0) << bits << " " << lo << " " << hi << " " << inset;
                        continue;
                    }
                    EXPECT_EQ(start, first) << bits << " " << lo << " " << hi << " " << inset;
                    EXPECT_EQ(count, last - first + 1) << bits << " " << lo << " " << hi << " " << inset;
                }
            }
        }
    }
}

TEST(InkSpan, InvalidSpansAreRefused) {
    const uint8_t data[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const struct {
        const uint8_t* data;
        int bits;
        int16_t start, count;
    } cases[] = {
        {nullptr, 1, 0, 8}, {data, 3, 0, 8},      {data, 0, 0, 8},     {data, 16, 0, 8},
        {data, 1, -1, 8},   {data, 1, 0, -1},     {data, 1, 32760, 8}, {data, 2, 1, 32767},
    };
    for (const auto& c : cases) {
        int16_t start = c.start, count = c.count;
        EXPECT_EQ(FindInkSpan(c.data, c.bits, &start, &count), kStatusBadRaster) << c.bits << " " << c.start;
        uint8_t edges[2];
        start = c.start;
        count = c.count;
        EXPECT_EQ(TrimLine(c.data, c.bits, &start, &count, edges), kStatusBadRaster);
    }
    int16_t start = 0, count = 8;
    EXPECT_EQ(TrimLine(data, 1, &start, &count, nullptr), kStatusBadRaster);
    EXPECT_EQ(TrimLine(data, 1, nullptr, &count, nullptr), kStatusBadRaster);
}

TEST(DoubleLineDots, EveryBitTwiceAndTwoTrailingBytes) {
    const uint8_t data[] = {0x12, 0x81, 0x34};
    struct {
        uint8_t edges[2];
        std::vector<uint8_t> expected;
    } cases[] = {
        // No last edge byte: its two bytes are written as zeros.
        {{0xF0, 0x00}, {0xFF, 0x00, 0xC0, 0x03, 0x00, 0x00}},
        {{0x05, 0x80}, {0x00, 0x33, 0xC0, 0x03, 0xC0, 0x00}},
    };
    for (const auto& c : cases) {
        uint8_t out[8];
        for (uint8_t& b : out) b = 0xEE;
        DoubleLineDots(data, 0, 1, c.edges, out);
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(out[i], c.expected[i]) << i;
        EXPECT_EQ(out[6], 0xEE) << "writes exactly 2 * (count + 2) bytes";
    }
}

}  // namespace
