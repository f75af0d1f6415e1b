#include "compose/masks.h"
namespace rasterout {
void BuildLevelTables(int, PassDescriptor&, const OutputInstance&) {}
void FillPassMask(const PassDescriptor&, const OutputInstance&, uint8_t*, int) {}
int CompactByMask(uint8_t*, int32_t, const uint8_t*, const PassDescriptor&, int, const OutputInstance&, const uint8_t*, int32_t) { return 0; }
}
