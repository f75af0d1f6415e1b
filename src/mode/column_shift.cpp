#include "mode/column_shift.h"

#include "core/arith.h"

namespace rasterout {

int16_t PlaneColumnShift(const OutputInstance& inst, int slot, int parity, int32_t direction) {
    const int dir = direction != 0 ? 1 : 0;
    const int32_t v = inst.headColumnOffset[2 * slot + parity][dir];
    int32_t d = v / 4;
    // Plane 3's column sits one dot further on when printing in reverse.
    if (slot == 3 && dir == 1) d += 1;
    d = (d / 8) * 8;
    if (inst.qualityClass != 0) d = 2 * d;
    return Wrap16(d);
}

}  // namespace rasterout
