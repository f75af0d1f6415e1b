// The pass steps of the look-ahead modes 0, 1, 11, 12 and of print mode 2.
#ifndef RASTEROUT_PASS_LOOKAHEAD_H
#define RASTEROUT_PASS_LOOKAHEAD_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

int ScanLookahead(OutputInstance& inst, PassDescriptor& pass);
uint16_t RunLookaheadPass(OutputInstance& inst, PassDescriptor& pass, PassBufferSet& buffers);
int ScanModeTwoBand(OutputInstance& inst, PassDescriptor& pass);
uint16_t RunModeTwoPass(OutputInstance& inst, PassDescriptor& pass, PassBufferSet& buffers);

}  // namespace rasterout

#endif
