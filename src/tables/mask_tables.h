// Constant tables of the pass masks of masked planes: the mask patterns and
// the nibble tables that pack a plane's dots down to the ones a mask keeps.
#ifndef RASTEROUT_TABLES_MASK_TABLES_H
#define RASTEROUT_TABLES_MASK_TABLES_H

#include <cstdint>

namespace rasterout {

constexpr int kMaskPlanes = 4;
constexpr int kMaskRows = 6;
constexpr int kMaskRowBytes = 1536;

// [plane][row][byte]; a set bit fires the dot in that row. Every 4-byte
// group has 16 of its 32 bits set; rows 3..5 complement rows 0..2 for
// planes 0..2; planes 0..2 are equal; plane 3 holds plane 0's rows
// 0, 3, 2, 3, 4, 5.
extern const uint8_t passMaskPatterns[kMaskPlanes][kMaskRows][kMaskRowBytes];

// [mask nibble][source nibble]: the source bits at the mask's set
// positions, taken from the high bit down and packed to the top of a byte.
extern const uint8_t nibbleCompactTable[16][16];

// Set bits of each nibble.
extern const uint8_t nibbleBitCount[16];

}  // namespace rasterout

#endif  // RASTEROUT_TABLES_MASK_TABLES_H
