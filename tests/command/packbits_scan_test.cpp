// The encoder finds runs and literal stretches several bytes at a time
// (sixteen with SSE2, eight on words elsewhere); its output must be exactly
// what the byte-at-a-time rule gives, at every alignment of runs and
// literal stretches against those steps and at the 128-byte literal and
// run limits.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "command/packbits.h"

namespace {

// The encoder's rule taken one byte run at a time: runs of one extend the
// open literal (closed at 128 bytes), a run of two joins an open literal
// (or starts a new one when it would pass 128), a run of three or more
// closes it and goes out as replicate runs of at most 128.
std::vector<uint8_t> ByteRule(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out;
    long literal = -1;  // index of the open literal's header
    size_t i = 0;
    while (i < in.size()) {
        const uint8_t b = in[i];
        size_t j = i + 1;
        while (j < in.size() && in[j] == b) ++j;
        long r = static_cast<long>(j - i);
        i = j;
        if (literal >= 0 && r <= 2) {
            if (r == 1 || out[literal] + 3 < 128) {
                out[literal] = static_cast<uint8_t>(out[literal] + r);
            } else {
                literal = static_cast<long>(out.size());
                out.push_back(0x01);
            }
            for (long k = 0; k < r; ++k) out.push_back(b);
            if (out[literal] == 0x7F) literal = -1;
            continue;
        }
        literal = -1;
        while (r > 128) {
            out.push_back(0x81);
            out.push_back(b);
            r -= 128;
        }
        if (r >= 2) {
            out.push_back(static_cast<uint8_t>(1 - r));
            out.push_back(b);
        } else {
            literal = static_cast<long>(out.size());
            out.push_back(0x00);
            out.push_back(b);
        }
    }
    return out;
}

// The encoder's output; the word-only path (processors without SSE2) must
// give the same bytes.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& in) {
    const int32_t n = static_cast<int32_t>(in.size());
    std::vector<uint8_t> out(2 * in.size() + 2);
    out.resize(static_cast<size_t>(rasterout::PackBitsEncode(in.data(), n, out.data())));
    std::vector<uint8_t> words(2 * in.size() + 2);
    words.resize(static_cast<size_t>(rasterout::PackBitsEncodeWords(in.data(), n, words.data())));
    EXPECT_EQ(out, words) << "the word path differs on " << n << " bytes";
    return out;
}

// Stretches of runs of the given lengths (each with a value differing from
// its neighbour), so a stretch of ones is a literal of that many bytes.
std::vector<uint8_t> Runs(const std::vector<int>& lengths) {
    std::vector<uint8_t> in;
    uint8_t value = 0;
    for (int length : lengths) {
        value = static_cast<uint8_t>(value + 1);
        in.insert(in.end(), static_cast<size_t>(length), value);
    }
    return in;
}

TEST(PackBitsEncode, WordScanMatchesTheByteRule) {
    // Literal and run lengths around the 8-byte steps and the 128 limits.
    const std::vector<std::vector<int>> shapes = {
        {1},          {2},          {3},           {9},
        {7, 2, 7},    {8, 2, 8},    {1, 1, 9, 1},  {126, 2},
        {125, 2, 1},  {127, 2},     {128, 1, 1},   {129},
        {128},        {257},        {1, 300, 1},
    };
    for (const auto& shape : shapes) {
        // A run of L ones is L single bytes: expand each length into that
        // many runs of one, except the lengths that stand for a run.
        std::vector<int> lengths;
        for (size_t k = 0; k < shape.size(); ++k) {
            if (k % 2 == 0) {
                lengths.insert(lengths.end(), static_cast<size_t>(shape[k]), 1);
            } else {
                lengths.push_back(shape[k]);
            }
        }
        for (int lead = 0; lead < 9; ++lead) {
            std::vector<int> shifted(static_cast<size_t>(lead), 1);
            shifted.insert(shifted.end(), lengths.begin(), lengths.end());
            const std::vector<uint8_t> in = Runs(shifted);
            EXPECT_EQ(Encode(in), ByteRule(in)) << "shape " << shape.size() << " lead " << lead;
            const std::vector<uint8_t> runs = Runs(shape);
            EXPECT_EQ(Encode(runs), ByteRule(runs));
        }
    }

    // Long literal stretches of single bytes and pairs, with pairs at every
    // place around the 126th to 128th byte of a literal, after a full one,
    // and ending at the input's end or at a run of three.
    for (int before = 118; before <= 130; ++before) {
        for (int between = 0; between <= 5; ++between) {
            for (int tail : {0, 3}) {
                std::vector<int> lengths(static_cast<size_t>(before), 1);
                lengths.push_back(2);
                lengths.insert(lengths.end(), static_cast<size_t>(between), 1);
                lengths.push_back(2);
                lengths.insert(lengths.end(), 124, 1);
                lengths.push_back(2);
                lengths.push_back(2);
                lengths.insert(lengths.end(), static_cast<size_t>(between), 1);
                if (tail != 0) lengths.push_back(tail);
                const std::vector<uint8_t> in = Runs(lengths);
                EXPECT_EQ(Encode(in), ByteRule(in)) << "before " << before << " between " << between;
            }
        }
    }

    // Random mixtures of literals and runs of every length up to 300, of
    // every input size from 0 to 64 and a few pass-block sizes.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 3000; ++trial) {
        const size_t size = trial < 650 ? static_cast<size_t>(trial / 10) : 64 + rng() % 3000;
        std::vector<uint8_t> in;
        while (in.size() < size) {
            const int kind = static_cast<int>(rng() % 4);
            const size_t length = kind == 0 ? 1 + rng() % 300 : 1 + rng() % (kind == 1 ? 3 : 12);
            const uint8_t value = static_cast<uint8_t>(rng() % (kind == 3 ? 2 : 256));
            for (size_t k = 0; k < length && in.size() < size; ++k) {
                in.push_back(kind == 2 ? static_cast<uint8_t>(rng()) : value);
            }
        }
        ASSERT_EQ(Encode(in), ByteRule(in)) << "trial " << trial;
    }
}

}  // namespace
