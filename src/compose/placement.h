// Dot placement: one stored line of one plane into a pass buffer, with the
// pass-key selection of the dots this pass prints and the dot statistics.
#ifndef RASTEROUT_COMPOSE_PLACEMENT_H
#define RASTEROUT_COMPOSE_PLACEMENT_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

// Places the stored line `line` (its record `record`) as pass line j of
// plane `plane` into `target`, a buffer in the column-group layout holding
// `columnGroups` groups of 16 dots. Returns 1 when the stored bytes hold a
// nonzero byte (whether or not this pass prints any of its dots), else 0.
// Bytes whose column falls outside the target are not placed.
using PlaceDotsFunction = int16_t (*)(OutputInstance& inst, uint8_t* target, const uint8_t* line,
                                      const PassDescriptor& pass, const LineRecord& record, int j, int plane,
                                      int16_t maskEnable, int16_t columnOffset, uint8_t countFlags,
                                      int32_t columnGroups);

// Index 2 x bits per pixel + printDirection; entries 0, 1, 6, 7 are null.
extern const PlaceDotsFunction DotPlacementTable[10];

int16_t PlaceDots1Forward(OutputInstance&, uint8_t*, const uint8_t*, const PassDescriptor&, const LineRecord&, int, int,
                          int16_t, int16_t, uint8_t, int32_t);
int16_t PlaceDots1Reverse(OutputInstance&, uint8_t*, const uint8_t*, const PassDescriptor&, const LineRecord&, int, int,
                          int16_t, int16_t, uint8_t, int32_t);
int16_t PlaceDots2Forward(OutputInstance&, uint8_t*, const uint8_t*, const PassDescriptor&, const LineRecord&, int, int,
                          int16_t, int16_t, uint8_t, int32_t);
int16_t PlaceDots2Reverse(OutputInstance&, uint8_t*, const uint8_t*, const PassDescriptor&, const LineRecord&, int, int,
                          int16_t, int16_t, uint8_t, int32_t);
int16_t PlaceDots4Forward(OutputInstance&, uint8_t*, const uint8_t*, const PassDescriptor&, const LineRecord&, int, int,
                          int16_t, int16_t, uint8_t, int32_t);
int16_t PlaceDots4Reverse(OutputInstance&, uint8_t*, const uint8_t*, const PassDescriptor&, const LineRecord&, int, int,
                          int16_t, int16_t, uint8_t, int32_t);

// Adds n dots at (x, y) to the page's dot volume: nothing for plane 3 or
// inside paperRect, 2.25 per dot for planes 0..2, 1 for planes 4..6.
void AddDotVolume(OutputInstance& inst, int n, int32_t x, int32_t y, int plane);

}  // namespace rasterout

#endif
