// The commands that carry a pass: feed, o, p, i, L, K, M and the s blocks.
#ifndef RASTEROUT_COMMAND_RASTER_COMMANDS_H
#define RASTEROUT_COMMAND_RASTER_COMMANDS_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

// Writes one printed pass or pass part. 0, or 0xFF94 when a chunk, the
// scratch block or a mask buffer is missing. A pass that cannot be written
// whole is cut back out and its feed stays pending; a missing mask buffer
// goes out as zeros.
uint16_t EmitPass(OutputInstance& inst, PassDescriptor& pass, PassBufferSet& buffers);

// Number of 64-column blocks of the pass header's span.
int16_t CountPassBlocks(const PassDescriptor& pass, const OutputInstance& inst, int32_t printDirection);

// The o command.
uint16_t EmitPassHeader(OutputInstance& inst, const PassDescriptor& pass, int16_t blocks);

// The i command of print mode 10.
uint16_t EmitCommandI(OutputInstance& inst, const PassDescriptor& pass);

// The s packets of the pass, one per block, entries in `order`.
uint16_t EmitPassBlocks(OutputInstance& inst, PassDescriptor& pass, const PassBufferSet& buffers, int16_t blocks,
                        const uint8_t* order, int orderLength);

// Sends pendingFeed as m (first feed of the page) or n, splitting feeds
// beyond one payload's range; clears pendingFeed when written.
uint16_t EmitFeed(OutputInstance& inst);

}  // namespace rasterout

#endif
