#include "pass/pass_loop.h"
namespace rasterout {
uint16_t RunPass(OutputInstance& inst) { inst.linesSincePass = 0; return 0; }
uint16_t StartPage(OutputInstance& inst, const PlaneRasterSet*) { inst.pageHeaderPending = 0; return 0; }
void InitPassDescriptor(const OutputInstance&, PassDescriptor&, PassBufferSet&) {}
int FindActivePlanes(OutputInstance&, PassDescriptor&) { return 0; }
int AnyPlaneActive(const OutputInstance&, const PassDescriptor&) { return 0; }
const int16_t* PickFeedSequence(OutputInstance& inst, int32_t) { return inst.feedSequence; }
void AdvancePass(OutputInstance&, PassDescriptor&) {}
}
