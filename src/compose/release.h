// How many leading lines of a pass become final, and the page-edge phase
// changes that go with it.
#ifndef RASTEROUT_COMPOSE_RELEASE_H
#define RASTEROUT_COMPOSE_RELEASE_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

int16_t ComputeReleaseCount(OutputInstance& inst, PassDescriptor& pass);
int16_t TopEdgeReleaseCount(const OutputInstance& inst);
int16_t BottomEdgeReleaseCount(const OutputInstance& inst);

}  // namespace rasterout

#endif
