// Raster intake: stores one PlaneRasterSet in the rings.
#ifndef RASTEROUT_INTAKE_STORE_H
#define RASTEROUT_INTAKE_STORE_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

// Ring lines per caller line: 2 when qualityClass is 0, or 1 with
// mediaClass 0; else 1.
int16_t LineStep(const OutputInstance& inst);

// 0, 0xFFFF (invalid entry; nothing of the call is stored) or 0xFF94.
uint16_t StoreRasterLines(OutputInstance& inst, const PlaneRasterSet* set, int16_t lineStep);

}  // namespace rasterout

#endif
