// Eight bytes at a time: the word loads and byte marks the scans over
// stored lines, pass data and output use (span search, placement,
// PackBits). Loads go through memcpy, so they need no alignment.
#ifndef RASTEROUT_CORE_WORDS_H
#define RASTEROUT_CORE_WORDS_H

#include <cstdint>
#include <cstring>

namespace rasterout {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// The eight bytes at p, in the processor's byte order.
inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The top bit of every byte of v that is not zero, exactly: no carry
// crosses a byte.
inline uint64_t NonZeroMarks(uint64_t v) {
    const uint64_t low = kOnes * 0x7F;
    return (((v & low) + low) | v) & kHighs;
}

}  // namespace rasterout

#endif  // RASTEROUT_CORE_WORDS_H
