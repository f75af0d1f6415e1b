// Blocks a page keeps from one pass to the next. Every pass needs the same
// few large blocks (its buffers, a masked plane's scratch); obtaining them
// zero-filled from the platform for every pass, and giving them back after
// it, cost more than composing into them. A slot keeps its block between
// passes and clears it when it is handed out again.
#ifndef RASTEROUT_CORE_KEPT_BLOCKS_H
#define RASTEROUT_CORE_KEPT_BLOCKS_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

// Slot of the first scratch half of a masked plane; slots 0..7 are the pass
// buffer entries.
constexpr int kKeptScratchSlot = kPlaneEntryCount;

// A block of `size` bytes, zero-filled, held by slot `slot`: the slot's
// block when it is large enough, otherwise a new one (the old one
// released). Null when none can be obtained (size 0 or less counts as a
// failure); the slot is then empty.
uint8_t* ObtainKeptBlock(OutputInstance& inst, int slot, int64_t size);

// Whether `block` is the block a slot keeps.
bool IsKeptBlock(const OutputInstance& inst, const uint8_t* block);

// Releases the block of one slot, or of every slot.
void ReleaseKeptBlock(OutputInstance& inst, int slot);
void ReleaseKeptBlocks(OutputInstance& inst);

}  // namespace rasterout

#endif  // RASTEROUT_CORE_KEPT_BLOCKS_H
