#include "mode/rings.h"
namespace rasterout {
uint16_t AllocateRings(OutputInstance&) { return 0; }
void ReleaseRings(OutputInstance&) {}
}
