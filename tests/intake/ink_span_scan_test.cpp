// The span search skips blank bytes several at a time; it must find the
// same span as a pixel-by-pixel search wherever the inked pixels and the
// span's ends fall against those steps, and read no byte past the span.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "intake/trim.h"

namespace {

int Pixel(const std::vector<uint8_t>& line, int bits, int p) {
    const int n = 8 / bits;
    return (line[static_cast<size_t>(p / n)] >> (8 - bits * (p % n + 1))) & ((1 << bits) - 1);
}

TEST(InkSpan, WordStepsFindThePixelBoundsOfTheInk) {
    std::mt19937 rng(11);
    for (int bits : {1, 2, 4, 8}) {
        const int n = 8 / bits;
        for (int trial = 0; trial < 1500; ++trial) {
            // The span starts inside the first byte; the buffer ends with the
            // byte holding the span's last pixel, so reading past it is caught
            // by the address sanitizer.
            const int first = static_cast<int>(rng() % static_cast<uint32_t>(n));
            const int count = static_cast<int>(rng() % 400);
            const int end = first + count;
            std::vector<uint8_t> line(static_cast<size_t>(end > 0 ? (end - 1) / n + 1 : 1), 0);
            // Zero, one or two inked pixels, or ink outside the span only.
            const int inked = static_cast<int>(rng() % 4);
            for (int k = 0; k < inked && !line.empty(); ++k) {
                const int p = static_cast<int>(rng() % (line.size() * static_cast<size_t>(n)));
                line[static_cast<size_t>(p / n)] |= static_cast<uint8_t>(1 << (8 - bits * (p % n + 1)));
            }
            int lo = -1, hi = -1;
            for (int p = first; p < end; ++p) {
                if (Pixel(line, bits, p) != 0) {
                    if (lo < 0) lo = p;
                    hi = p;
                }
            }
            int16_t start = static_cast<int16_t>(first);
            int16_t span = static_cast<int16_t>(count);
            ASSERT_EQ(rasterout::FindInkSpan(line.data(), bits, &start, &span), 0);
            if (lo < 0) {
                EXPECT_EQ(span, 0) << bits << " bits, trial " << trial;
            } else {
                EXPECT_EQ(start, lo) << bits << " bits, trial " << trial;
                EXPECT_EQ(span, hi + 1 - lo) << bits << " bits, trial " << trial;
            }
        }
    }
}

}  // namespace
