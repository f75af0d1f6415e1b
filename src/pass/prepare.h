// Pass preparation around composition: extent, buffers, release, and the
// decision to print a pass whole or in parts.
#ifndef RASTEROUT_PASS_PREPARE_H
#define RASTEROUT_PASS_PREPARE_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

void ComputePassExtent(OutputInstance& inst, PassDescriptor& pass);
uint16_t AllocatePassBuffers(OutputInstance& inst, const PassDescriptor& pass, PassBufferSet& buffers);
void ReleasePassBuffers(OutputInstance& inst, const PassDescriptor& pass, PassBufferSet& buffers);
uint16_t DecidePassSplit(OutputInstance& inst, const PassDescriptor& pass);
uint16_t PrintSplitPass(OutputInstance& inst, PassDescriptor& pass, PassBufferSet& buffers, uint16_t split);

}  // namespace rasterout

#endif
