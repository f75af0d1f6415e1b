#include "mode/resolve.h"
namespace rasterout {
uint16_t ResolvePrintMode(OutputInstance&, const PrintParams&) { return 0xFF80; }
}
