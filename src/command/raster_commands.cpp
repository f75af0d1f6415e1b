#include "command/raster_commands.h"
namespace rasterout {
uint16_t EmitPass(OutputInstance&, PassDescriptor&, PassBufferSet&) { return 0; }
int16_t CountPassBlocks(const PassDescriptor&, const OutputInstance&, int32_t) { return 0; }
uint16_t EmitPassHeader(OutputInstance&, const PassDescriptor&, int16_t) { return 0; }
uint16_t EmitCommandI(OutputInstance&, const PassDescriptor&) { return 0; }
uint16_t EmitPassBlocks(OutputInstance&, PassDescriptor&, const PassBufferSet&, int16_t, const uint8_t*, int) { return 0; }
uint16_t EmitFeed(OutputInstance&) { return 0; }
}
