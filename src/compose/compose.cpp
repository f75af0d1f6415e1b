#include "compose/compose.h"
namespace rasterout {
uint16_t ComposePass(OutputInstance&, PassDescriptor&, PassBufferSet&) { return 0; }
void ReleasePassMaskBuffers(OutputInstance&) {}
}
