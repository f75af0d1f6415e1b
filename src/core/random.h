// The module's pseudo-random generator. The seed is the instance field
// randomSeed, set to 1 at every page start, so a page's output is fully
// determined by its input.
#ifndef RASTEROUT_CORE_RANDOM_H
#define RASTEROUT_CORE_RANDOM_H

#include <cstdint>

namespace rasterout {

// One step: seed = seed * 214013 + 2531011 (mod 2^32); returns
// (seed >> 16) & 0x7FFF, a value 0..32767.
inline int32_t NextRandom(int32_t& seed) {
    uint32_t s = static_cast<uint32_t>(seed) * 214013u + 2531011u;
    seed = static_cast<int32_t>(s);
    return static_cast<int32_t>((s >> 16) & 0x7FFFu);
}

}  // namespace rasterout

#endif  // RASTEROUT_CORE_RANDOM_H
