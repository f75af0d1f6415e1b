#include "intake/expand.h"
namespace rasterout {
uint16_t ExpandLevels(int16_t, uint8_t*, uint8_t*, const uint8_t*, int16_t count, OutputInstance&) { return static_cast<uint16_t>(count); }
}
