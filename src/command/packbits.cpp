#include "command/packbits.h"
namespace rasterout {
int32_t PackBitsEncode(const uint8_t*, int32_t, uint8_t*) { return 0; }
int32_t CompressBlock(OutputChunk&, const uint8_t*, int32_t, bool, bool) { return 0; }
}
