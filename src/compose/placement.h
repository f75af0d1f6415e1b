// Dot placement: one stored line of one plane into a pass buffer, with the
// pass-key selection and the dot statistics.
#ifndef RASTEROUT_COMPOSE_PLACEMENT_H
#define RASTEROUT_COMPOSE_PLACEMENT_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

// 1 when the line's stored bytes hold a nonzero byte, else 0.
using PlaceDotsFunction = int16_t (*)(OutputInstance& inst, uint8_t* target, const uint8_t* line,
                                      const PassDescriptor& pass, const LineRecord& record, int j, int plane,
                                      int16_t maskEnable, int16_t columnOffset, uint8_t countFlags);

// Index 2 x bits per pixel + printDirection; entries 0, 1, 6, 7 are null.
extern const PlaceDotsFunction DotPlacementTable[10];

int16_t PlaceDots1Forward(OutputInstance&, uint8_t*, const uint8_t*, const PassDescriptor&, const LineRecord&, int, int,
                          int16_t, int16_t, uint8_t);
int16_t PlaceDots1Reverse(OutputInstance&, uint8_t*, const uint8_t*, const PassDescriptor&, const LineRecord&, int, int,
                          int16_t, int16_t, uint8_t);
int16_t PlaceDots2Forward(OutputInstance&, uint8_t*, const uint8_t*, const PassDescriptor&, const LineRecord&, int, int,
                          int16_t, int16_t, uint8_t);
int16_t PlaceDots2Reverse(OutputInstance&, uint8_t*, const uint8_t*, const PassDescriptor&, const LineRecord&, int, int,
                          int16_t, int16_t, uint8_t);
int16_t PlaceDots4Forward(OutputInstance&, uint8_t*, const uint8_t*, const PassDescriptor&, const LineRecord&, int, int,
                          int16_t, int16_t, uint8_t);
int16_t PlaceDots4Reverse(OutputInstance&, uint8_t*, const uint8_t*, const PassDescriptor&, const LineRecord&, int, int,
                          int16_t, int16_t, uint8_t);

int SelectDots1(uint8_t& output, uint8_t source, int passes, int phase, const uint8_t* keys);
int SelectDots2(uint8_t& output, uint8_t source, const uint8_t* keys, int type, const PassDescriptor& pass);
int SelectDots2Split(uint8_t& output, uint8_t source, const uint8_t* keys, int type, const PassDescriptor& pass);
int SelectDots4(uint8_t& output, uint8_t source, const uint8_t* keys, int type, const PassDescriptor& pass);

}  // namespace rasterout

#endif
