// Folder pass: the pass loop, page start, feeds, pass preparation and
// split, the look-ahead loops and the one driver of due passes. It may use
// compose, command, mode, core and tables. It never stores lines and never
// writes packet bytes other than through command.
//
// The pass loop: page start, one pass at a time, paper feed accounting and
// the advance of the pass state.
#ifndef RASTEROUT_PASS_PASS_LOOP_H
#define RASTEROUT_PASS_PASS_LOOP_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

// Runs the next pass. StatusOk, or StatusNoMemory when its buffers could not be obtained
// (the state still advances).
uint16_t RunPass(OutputInstance& inst);

// Page-start commands and pass state, before the page's first inked line.
uint16_t StartPage(OutputInstance& inst, const PlaneRasterSet* set);

// Fills the descriptor's initial values and empties the buffer set.
void InitPassDescriptor(const OutputInstance& inst, PassDescriptor& pass, PassBufferSet& buffers);

// Non-zero when some plane has a stored line under the pass's nozzles.
int FindActivePlanes(OutputInstance& inst, PassDescriptor& pass);

// 1 when any flag slot of a used plane (with the pass's slot mapping) is set.
int AnyPlaneActive(const OutputInstance& inst, const PassDescriptor& pass);

// Feed sequence for a head at ring line `position`.
const int16_t* PickFeedSequence(OutputInstance& inst, int32_t position);

// Moves the pass state on after a pass of the table-driven modes.
void AdvancePass(OutputInstance& inst, PassDescriptor& pass);

}  // namespace rasterout

#endif
