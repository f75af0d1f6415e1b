#include "pass/prepare.h"
namespace rasterout {
void ComputePassExtent(OutputInstance&, PassDescriptor&) {}
uint16_t AllocatePassBuffers(OutputInstance&, const PassDescriptor&, PassBufferSet&) { return 0; }
void ReleasePassBuffers(OutputInstance&, const PassDescriptor&, PassBufferSet&) {}
uint16_t DecidePassSplit(OutputInstance&, const PassDescriptor&) { return 0; }
uint16_t PrintSplitPass(OutputInstance&, PassDescriptor&, PassBufferSet&, uint16_t) { return 0; }
}
