// Folder compose: release counts, level tables, pass masks, dot placement
// and statistics, ComposePass. It may use core, tables and the column shift
// of mode. It never emits packets and never moves the pass state on.
//
// Pass composition: the stored lines of every plane under a pass become
// the pass's dot data, and the ring lines that no later pass prints are
// released.
#ifndef RASTEROUT_COMPOSE_COMPOSE_H
#define RASTEROUT_COMPOSE_COMPOSE_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

// Composes the pass into its buffers (whose width is buffers.columnGroups
// column groups, at least 360) and releases final ring lines. Returns 0,
// or StatusNoMemory when a pass mask buffer could not be obtained: then nothing is
// composed or released and no mask buffer is left held. A scratch block
// that cannot be obtained ends the composition with what the buffers hold
// and records StatusNoMemory for the entry point (NoteFailure).
uint16_t ComposePass(OutputInstance& inst, PassDescriptor& pass, PassBufferSet& buffers);

// Releases the pass mask buffers that composition obtained.
void ReleasePassMaskBuffers(OutputInstance& inst);

}  // namespace rasterout

#endif
