#include "intake/trim.h"
namespace rasterout {
uint16_t FindInkSpan(const uint8_t*, int, int16_t*, int16_t*) { return 0xFFFF; }
uint16_t TrimLine(const uint8_t*, int, int16_t*, int16_t*, uint8_t*) { return 0xFFFF; }
void DoubleLineDots(const uint8_t*, int16_t, int16_t, const uint8_t*, uint8_t*) {}
}
