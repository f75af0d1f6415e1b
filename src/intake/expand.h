// Multi-level dot expansion of print mode 16's 4-bit levels.
#ifndef RASTEROUT_INTAKE_EXPAND_H
#define RASTEROUT_INTAKE_EXPAND_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

// Expands count source bytes (two 4-bit levels each, high pixel first) into
// count primary and, when secondary is not null, count secondary
// dot-pattern bytes. Every pixel of level 1..8 draws once from randomSeed to
// choose its pattern variant; levels 0 and 9..15 draw nothing and set no
// bit. The secondary patterns are written only in split-plane mode. code is
// the plane's expanderCode (always 4). Returns count.
uint16_t ExpandLevels(int16_t code, uint8_t* primary, uint8_t* secondary, const uint8_t* source, int16_t count,
                      OutputInstance& inst);

}  // namespace rasterout

#endif
