// The page's ring buffers.
#ifndef RASTEROUT_MODE_RINGS_H
#define RASTEROUT_MODE_RINGS_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

// Sizes and obtains the rings of every plane the mode stores. StatusOk; StatusNoMemory
// when a group cannot be obtained (every group of the call released);
// StatusNotSupported when a ring would not fit its group table (nothing changed).
uint16_t AllocateRings(OutputInstance& inst);

// Releases every ring group buffer still held, on every plane, and the
// blocks the page's passes kept (core/kept_blocks.h).
void ReleaseRings(OutputInstance& inst);

}  // namespace rasterout

#endif
