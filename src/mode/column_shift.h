// Horizontal position of a plane's nozzle column on the head, in dots.
// Derived from the job's head column offsets; used by the pass extent and
// by dot placement.
#ifndef RASTEROUT_MODE_COLUMN_SHIFT_H
#define RASTEROUT_MODE_COLUMN_SHIFT_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

// columnOffset of flag slot `slot` for nozzle lines of `parity` (0 even,
// 1 odd) printed in `direction`.
int16_t PlaneColumnShift(const OutputInstance& inst, int slot, int parity, int32_t direction);

}  // namespace rasterout

#endif
