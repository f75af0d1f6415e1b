// Constant tables behind the level tables of multi-bit planes: the key
// periods and phase-set patterns of every print mode, and the phase tables
// of the masked 4-bit placement.
#ifndef RASTEROUT_TABLES_LEVEL_TABLES_H
#define RASTEROUT_TABLES_LEVEL_TABLES_H

#include <cstdint>

#include "tables/mode_tables.h"

namespace rasterout {

constexpr int kLevelCount = 9;        // levels 0..8; level 0 is never a dot
constexpr int kMaxPatternStride = 16;

// levelPeriods.periods[mode][plane][level]: the number of key classes of a
// level (key class = key mod period; 0 means class 0 for every key).
// Entry 0 of every row is unused.
struct LevelPeriodTable {
    int8_t periods[kModeCount][7][kLevelCount];
};
extern const LevelPeriodTable levelPeriods;

// Phase sets of one mode and plane group: word [level * stride + class]
// has bit (15 - phase) set for every pass phase in which a dot of that
// level and key class prints. rows = levels of the table + 1.
struct LevelPatternTable {
    int stride;
    int rows;
    uint16_t words[kLevelCount * kMaxPatternStride];
};

// Patterns for plane `plane` in print mode `mode` (passKind selects the
// two variants of modes 4 and 8); null when the mode has none for it.
// Mode 10 uses modeTenSplitPatterns instead.
const LevelPatternTable* LevelPatternsFor(int mode, int plane, int32_t passKind);

// The four split-table patterns of doubled feed units (print mode 10).
extern const LevelPatternTable modeTenSplitPatterns[4];

// The bit of a pass phase in a phase set: 0x8000 >> phase (phases 0..15).
constexpr uint16_t PhaseBit(int phase) {
    return (phase >= 0 && phase < 16) ? static_cast<uint16_t>(0x8000u >> phase) : 0;
}

// Masked 4-bit placement: [phase][dot] the pattern bit a pass phase fires
// for dot 0 (high nibble) and dot 1 (low nibble) of a source byte.
extern const uint8_t phaseNibbleMasks[16][2];
// [dot][type]: where dot 0 or 1 lands in the output byte for position
// type 0..3 of the source byte within it.
extern const uint8_t phaseNibbleBits[2][4];

}  // namespace rasterout

#endif  // RASTEROUT_TABLES_LEVEL_TABLES_H
