#include "pass/lookahead.h"
namespace rasterout {
int ScanLookahead(OutputInstance&, PassDescriptor&) { return 0; }
uint16_t RunLookaheadPass(OutputInstance& inst, PassDescriptor&, PassBufferSet&) { inst.linesSincePass = 0; return 0; }
int ScanModeTwoBand(OutputInstance&, PassDescriptor&) { return 0; }
uint16_t RunModeTwoPass(OutputInstance& inst, PassDescriptor&, PassBufferSet&) { inst.linesSincePass = 0; return 0; }
}
