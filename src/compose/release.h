// How many leading lines of a pass become final (no later pass prints
// them), and the page-edge phase changes that go with it: the start of the
// bottom phases, the narrowed passes near the bottom edge and the cut of a
// pass to 128 lines.
#ifndef RASTEROUT_COMPOSE_RELEASE_H
#define RASTEROUT_COMPOSE_RELEASE_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

// releaseCount of the pass, counted from pass line 0. May change the pass
// (bandHeight, headLine, firstLine, lastLine) and the instance's page-edge
// state and headLine.
int16_t ComputeReleaseCount(OutputInstance& inst, PassDescriptor& pass);

// Counts of the top-edge phase and of the bottom phases; read only.
int16_t TopEdgeReleaseCount(const OutputInstance& inst);
int16_t BottomEdgeReleaseCount(const OutputInstance& inst);

}  // namespace rasterout

#endif
