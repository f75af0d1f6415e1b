// Constant tables of the raster intake: the nibble-doubling table of
// horizontal line doubling and the dot-pattern tables of multi-level
// expansion.
#ifndef RASTEROUT_TABLES_EXPANSION_TABLES_H
#define RASTEROUT_TABLES_EXPANSION_TABLES_H

#include <cstdint>

namespace rasterout {

constexpr int kExpansionLevels = 9;    // levels 0..8 have patterns; 9..15 none
constexpr int kExpansionVariants = 3;  // pattern variants chosen at random

// Entry v (0..15): the byte in which each of v's four bits is repeated
// twice (bit 3 -> bits 7 and 6, ..., bit 0 -> bits 1 and 0).
extern const uint8_t kNibbleDoubling[16];

// 4-bit dot patterns by [level][variant]: the primary pattern goes to the
// plane's own ring, the secondary one to plane p + 4's ring.
extern const uint8_t kLevelPatternPrimary[kExpansionLevels][kExpansionVariants];
extern const uint8_t kLevelPatternSecondary[kExpansionLevels][kExpansionVariants];

}  // namespace rasterout

#endif  // RASTEROUT_TABLES_EXPANSION_TABLES_H
