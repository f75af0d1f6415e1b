// Multi-level dot expansion of print mode 16's 4-bit levels.
#ifndef RASTEROUT_INTAKE_EXPAND_H
#define RASTEROUT_INTAKE_EXPAND_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

// Expands count source bytes (two 4-bit levels each) into primary and, when
// not null, secondary dot-pattern bytes. Returns count.
uint16_t ExpandLevels(int16_t code, uint8_t* primary, uint8_t* secondary, const uint8_t* source, int16_t count,
                      OutputInstance& inst);

}  // namespace rasterout

#endif
