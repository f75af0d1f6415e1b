#include "compose/release.h"
namespace rasterout {
int16_t ComputeReleaseCount(OutputInstance&, PassDescriptor&) { return 0; }
int16_t TopEdgeReleaseCount(const OutputInstance&) { return 0; }
int16_t BottomEdgeReleaseCount(const OutputInstance&) { return 0; }
}
