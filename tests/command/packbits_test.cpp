/*
 * Checks the PackBits encoder and the block compressor built on the same format. Encode runs the
 * encoder into an oversized buffer and keeps the bytes it reports, and Decode is an independent
 * reader that turns such bytes back into data. Fixed cases pin the exact choice between repeat and
 * literal, while random and near-worst inputs must round-trip and stay within twice their size.
 * The CompressBlock tests write through a chunk over a vector and decode the result to see how
 * much of the block was sent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

#include "command/packbits.h"

using namespace rasterout;

namespace {

using Bytes = std::vector<uint8_t>;

// The buffer exceeds the bound of twice the input by 16 bytes, and its 0xEE fill makes bytes that
// were counted but not written show up in comparisons.
Bytes Encode(const Bytes& in) {
    Bytes out(2 * in.size() + 16, 0xEE);
    const int32_t n = PackBitsEncode(in.data(), static_cast<int32_t>(in.size()), out.data());
    out.resize(static_cast<size_t>(n));
    return out;
}

// A PackBits decoder that refuses the 0x80 header and truncated input.
bool Decode(const Bytes& in, Bytes* out) {
    size_t i = 0;
    while (i < in.size()) {
        const uint8_t h = in[i++];
        if (h == 0x80) return false;
        if (h < 0x80) {
            // A header below 0x80 announces header + 1 literal bytes, so 0x03 is followed by four.
            // The length check comes before the copy so that truncated data never reads past the
            // end.
            const size_t count = h + 1u;
            if (i + count > in.size()) return false;
            out->insert(out->end(), in.begin() + static_cast<long>(i), in.begin() + static_cast<long>(i + count));
            i += count;
        } else {
            if (i >= in.size()) return false;
            // A header above 0x80 repeats the next byte 257 - header times: 0xFF gives 2 and 0x81
            // gives 128, the longest run.
            out->insert(out->end(), 257u - h, in[i++]);
        }
    }
    return true;
}

Bytes Repeat(size_t count, uint8_t b) { return Bytes(count, b); }

// Neighbouring values always differ, even where the byte wraps from 255 to 0, so the result
// contains no run to encode.
Bytes Distinct(size_t count, uint8_t first = 0) {
    Bytes v;
    for (size_t i = 0; i < count; ++i) v.push_back(static_cast<uint8_t>(first + i));
    return v;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes v;
    for (const Bytes& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

}  // namespace

TEST(PackBitsEncode, FixedChoices) {
    struct Case {
        const char* name;
        Bytes in;
        Bytes out;
    };
    // Runs are cut at 128: 200 bytes of 0x55 become 0x81 (128 copies) and 0xB9 (257 - 185 = 72
    // copies). One byte left over, as in 129 or 257 equal bytes, goes out as a literal.
    const Case cases[] = {
        {"16 zeros", Repeat(16, 0), {0xF1, 0x00}},
        {"200 x 55", Repeat(200, 0x55), {0x81, 0x55, 0xB9, 0x55}},
        {"pair joins the open literal", {1, 2, 2, 3}, {0x03, 1, 2, 2, 3}},
        {"triple closes the literal", {1, 2, 2, 2, 3}, {0x00, 1, 0xFE, 2, 0x00, 3}},
        {"130 distinct", Distinct(130), Cat({{0x7F}, Distinct(128), {0x01, 128, 129}})},
        {"pair alone is a repeat", {9, 9}, {0xFF, 9}},
        {"single byte", {7}, {0x00, 7}},
        {"129 equal leave a literal", Repeat(129, 4), {0x81, 4, 0x00, 4}},
        {"256 equal", Repeat(256, 0), {0x81, 0, 0x81, 0}},
        {"257 equal", Repeat(257, 0), {0x81, 0, 0x81, 0, 0x00, 0}},
        // A literal of 125 takes a pair (127 bytes); one of 126 does not,
        // and the pair opens a new literal that later bytes join.
        {"pair fills literal to 127", Cat({Distinct(125, 10), Repeat(2, 1)}),
         Cat({{0x7E}, Distinct(125, 10), {1, 1}})},
        {"pair after 126 starts a literal", Cat({Distinct(126, 10), Repeat(2, 1), {2}}),
         Cat({{0x7D}, Distinct(126, 10), {0x02, 1, 1, 2}})},
        {"literal closed at 128 then single", Distinct(129), Cat({{0x7F}, Distinct(128), {0x00, 128}})},
    };
    for (const Case& c : cases) EXPECT_EQ(Encode(c.in), c.out) << c.name;
}

TEST(PackBitsEncode, RoundTripsWithinTwiceTheInput) {
    // The fixed seed gives the same inputs on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    std::vector<Bytes> inputs;
    for (int k = 0; k < 400; ++k) {
        // Runs of random length over a small alphabet, so singles, pairs,
        // triples and long runs all meet open and full literals.
        Bytes v;
        const size_t size = rng() % 1200;
        const int alphabet = 1 + static_cast<int>(rng() % 4);
        while (v.size() < size) {
            const uint32_t kind = rng() % 10;
            // Six draws in ten give a single byte, two a pair and two a run of 3 to 302 bytes,
            // which can pass the 128 limit more than once.
            const size_t run = kind < 6 ? 1 : kind < 8 ? 2 : 3 + rng() % 300;
            v.insert(v.end(), run, static_cast<uint8_t>(rng() % alphabet * 0x41));
        }
        // The last run may overshoot, so it is cut back. A size of 0 leaves an empty input, which
        // must encode to nothing.
        v.resize(size);
        inputs.push_back(v);
    }
    // Patterns near the worst case of the encoder.
    Bytes pairs;
    for (int i = 0; i < 300; ++i) pairs.insert(pairs.end(), 2, static_cast<uint8_t>(i & 1));
    Bytes singlePair;
    // Each step adds one single and one pair, such as 0, 1, 1, 3, 4, 4, so every pair meets an
    // open literal.
    for (int i = 0; i < 300; ++i) {
        singlePair.push_back(static_cast<uint8_t>(3 * i));
        singlePair.insert(singlePair.end(), 2, static_cast<uint8_t>(3 * i + 1));
    }
    inputs.push_back(pairs);
    inputs.push_back(singlePair);
    inputs.push_back(Distinct(255));
    // One byte encodes to two, which meets the size bound exactly.
    inputs.push_back({0});

    for (const Bytes& in : inputs) {
        const Bytes out = Encode(in);
        EXPECT_LE(out.size(), 2 * in.size());
        Bytes back;
        ASSERT_TRUE(Decode(out, &back));
        ASSERT_EQ(back, in);
    }
}

namespace {

// A chunk over a plain vector, for CompressBlock.
struct TestChunk {
    // Must stay declared before chunk: members are initialised in declaration order, and chunk
    // takes its pointers from this vector.
    Bytes storage = Bytes(8192, 0xEE);
    OutputChunk chunk{storage.data(), storage.data(), storage.data(), nullptr, nullptr};
    Bytes Written() const { return Bytes(chunk.buffer, chunk.write); }
};

}  // namespace

TEST(CompressBlock, NoSourceSendsOneZeroByte) {
    TestChunk c;
    EXPECT_EQ(CompressBlock(c.chunk, nullptr, 192, false, false), 2);
    EXPECT_EQ(c.Written(), (Bytes{0x00, 0x00}));
}

TEST(CompressBlock, InputSizeAndTrimmingOfTheLastBlock) {
    // w lines per entry; one 16-dot column group holds 2w bytes (w masked).
    struct Case {
        int32_t w;
        bool masked;
        bool last;
        int inkedGroup;  // -1: all zero
        size_t inputBytes;
    };
    const Case cases[] = {
        {192, false, false, -1, 8 * 192},  // inner blocks are sent whole
        {192, false, false, 0, 8 * 192},
        {192, false, true, 0, 2 * 192},    // rightmost 48 columns dropped
        {192, false, true, 1, 4 * 192},
        {192, false, true, 3, 8 * 192},
        {192, false, true, -1, 1},         // nothing inked: the first byte
        {96, false, true, 2, 6 * 96},
        {192, true, false, 0, 4 * 192},    // masked data is half as long
        {192, true, true, 0, 192},
        {192, true, true, 2, 3 * 192},
        {96, true, true, -1, 1},
    };
    for (const Case& c : cases) {
        const int32_t group = c.masked ? c.w : 2 * c.w;
        Bytes block(static_cast<size_t>(4 * group), 0);
        // The mark sits in the last byte of its group, so a cut even one byte short would lose it.
        // With w 192 unmasked, group 1 is marked at 384 + 383 = 767, and 768 bytes must be kept.
        if (c.inkedGroup >= 0) block[static_cast<size_t>(c.inkedGroup * group + group - 1)] = 0x5A;
        TestChunk out;
        const int32_t n = CompressBlock(out.chunk, block.data(), c.w, c.masked, c.last);
        const Bytes written = out.Written();
        EXPECT_EQ(static_cast<size_t>(n), written.size());
        Bytes decoded;
        ASSERT_TRUE(Decode(written, &decoded));
        EXPECT_EQ(decoded.size(), c.inputBytes) << "w " << c.w << " masked " << c.masked << " last " << c.last
                                                << " group " << c.inkedGroup;
        // Compares only the decoded length, since the trimmed tail of the block is not sent.
        EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), block.begin()));
    }
}
