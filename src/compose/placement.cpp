#include "compose/placement.h"
namespace rasterout {
#define STUB(name) int16_t name(OutputInstance&, uint8_t*, const uint8_t*, const PassDescriptor&, const LineRecord&, int, int, int16_t, int16_t, uint8_t) { return 0; }
STUB(PlaceDots1Forward) STUB(PlaceDots1Reverse) STUB(PlaceDots2Forward) STUB(PlaceDots2Reverse) STUB(PlaceDots4Forward) STUB(PlaceDots4Reverse)
const PlaceDotsFunction DotPlacementTable[10] = {nullptr, nullptr, PlaceDots1Forward, PlaceDots1Reverse, PlaceDots2Forward, PlaceDots2Reverse, nullptr, nullptr, PlaceDots4Forward, PlaceDots4Reverse};
int SelectDots1(uint8_t&, uint8_t, int, int, const uint8_t*) { return 0; }
int SelectDots2(uint8_t&, uint8_t, const uint8_t*, int, const PassDescriptor&) { return 0; }
int SelectDots2Split(uint8_t&, uint8_t, const uint8_t*, int, const PassDescriptor&) { return 0; }
int SelectDots4(uint8_t&, uint8_t, const uint8_t*, int, const PassDescriptor&) { return 0; }
}
