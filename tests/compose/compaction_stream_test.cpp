// Compaction packs each group of 4 source bytes through its mask at once
// (a byte table per source byte, or one bit-extract instruction where every
// mask group selects 16 bits) and ORs the group's bits into the stream; on
// every path it must leave exactly the bytes that packing nibble by nibble
// leaves, for masks of any density, band sizes that are not a multiple of
// 4, destinations too short for the stream, and destinations not
// zero-filled.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "compose/masks.h"
#include "compose_fixture.h"
#include "core/simd.h"
#include "tables/mask_tables.h"

using namespace rasterout;

namespace {

// Nibble by nibble, the byte being filled advancing only when a nibble's
// bits overflow it; after each group that byte trades places with the one
// before it.
void CompactNibbles(std::vector<uint8_t>& destination, const std::vector<uint8_t>& source,
                    const std::vector<uint8_t>& mask) {
    const int32_t size = static_cast<int32_t>(source.size());
    const int32_t bandBytes = static_cast<int32_t>(mask.size());
    const int32_t destinationSize = static_cast<int32_t>(destination.size());
    int32_t n = size;
    while (n > 0 && source[static_cast<size_t>(n - 1)] == 0) --n;
    n = (n + 3) / 4 * 4;
    int32_t out = 0, used = 0;
    for (int32_t j = 0; j < n; j += 4) {
        const int32_t m = j % bandBytes;
        for (int k = 3; k >= 0; --k) {
            const int s = j + k < size ? source[static_cast<size_t>(j + k)] : 0;
            const int mk = m + k < bandBytes ? mask[static_cast<size_t>(m + k)] : 0;
            for (int shift = 4; shift >= 0; shift -= 4) {
                const int maskNibble = (mk >> shift) & 15;
                const int v = nibbleCompactTable[maskNibble][(s >> shift) & 15];
                const int p = nibbleBitCount[maskNibble];
                if (out < destinationSize) destination[static_cast<size_t>(out)] |= static_cast<uint8_t>(v >> used);
                if (used + p > 8) {
                    ++out;
                    if (out < destinationSize) destination[static_cast<size_t>(out)] |= static_cast<uint8_t>(v << (8 - used));
                    used = used + p - 8;
                } else {
                    used += p;
                }
            }
        }
        if (out >= 1 && out < destinationSize) std::swap(destination[static_cast<size_t>(out)], destination[static_cast<size_t>(out - 1)]);
    }
}

TEST(CompactByMask, MatchesPackingNibbleByNibble) {
    std::mt19937 rng(9);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    for (int trial = 0; trial < 2000; ++trial) {
        const int density = pick(5);  // 0: sparse ... 3: every bit; 4: 16 bits in every group, as the patterns
        int bandBytes = 1 + pick(trial % 3 == 0 ? 7 : 64);
        if (density == 4) bandBytes = 4 * (1 + bandBytes / 4);
        std::vector<uint8_t> mask(static_cast<size_t>(bandBytes));
        for (uint8_t& b : mask) b = density == 3 ? 0xFF : static_cast<uint8_t>(density == 0 ? rng() & rng() & rng() : rng());
        if (density == 4) {
            for (size_t g = 0; g < mask.size(); g += 4) {
                uint32_t bits = 0xFFFFu;
                for (int i = 31; i > 0; --i) {  // a random 32-bit word with 16 bits set
                    const int k = pick(i + 1);
                    const uint32_t a = (bits >> i) & 1u, b = (bits >> k) & 1u;
                    if (a != b) bits ^= (1u << i) | (1u << k);
                }
                for (int k = 0; k < 4; ++k) mask[g + static_cast<size_t>(k)] = static_cast<uint8_t>(bits >> (8 * k));
            }
        }
        std::vector<uint8_t> source(static_cast<size_t>(1 + pick(200)));
        for (uint8_t& b : source) b = pick(3) == 0 ? 0 : static_cast<uint8_t>(rng());
        if (pick(3) == 0) source.back() = 0;  // trailing blank bytes
        std::vector<uint8_t> expected(static_cast<size_t>(pick(2) == 0 ? 1 + pick(40) : source.size()));
        for (uint8_t& b : expected) b = pick(4) == 0 ? static_cast<uint8_t>(rng()) : 0;
        const std::vector<uint8_t> before = expected;
        CompactNibbles(expected, source, mask);

        // Every path this processor has, and the portable one.
        for (uint8_t path = kSimdPortable; path <= DetectSimdPath(); ++path) {
            std::vector<uint8_t> actual = before;
            auto inst = composetest::NewInstance();
            auto pass = composetest::NewPass();
            inst->bandBytes = static_cast<int16_t>(bandBytes);
            inst->simdPath = path;
            CompactByMask(actual.data(), static_cast<int32_t>(actual.size()), source.data(), *pass, 0, *inst,
                          mask.data(), static_cast<int32_t>(source.size()));
            ASSERT_EQ(actual, expected) << "trial " << trial << ", path " << int{path};
        }
    }
}

}  // namespace
