// Pass composition: the stored lines of every plane under a pass become
// the pass's dot data.
#ifndef RASTEROUT_COMPOSE_COMPOSE_H
#define RASTEROUT_COMPOSE_COMPOSE_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

// Composes the pass into its buffers and releases final ring lines. 0, or
// 0xFF94 when a mask buffer could not be obtained (nothing composed).
uint16_t ComposePass(OutputInstance& inst, PassDescriptor& pass, PassBufferSet& buffers);

// Releases the pass mask buffers that composition obtained.
void ReleasePassMaskBuffers(OutputInstance& inst);

}  // namespace rasterout

#endif
