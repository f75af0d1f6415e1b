// Ring slots: ring line r of plane p lives in slot (r + ringLines) mod
// ringLines, group slot / 8, record slot % 8. The modulo is floored, so a
// slot is never negative for any line number.
#ifndef RASTEROUT_CORE_RING_H
#define RASTEROUT_CORE_RING_H

#include <cstdint>

#include "core/arith.h"
#include "core/instance.h"

namespace rasterout {

// Slot of ring line `line` in plane p's ring (requires ringLines[p] > 0).
inline int32_t RingSlot(const OutputInstance& inst, int plane, int64_t line) {
    return FloorMod(line, inst.ringLines[plane]);
}

inline LineRecord& SlotRecord(OutputInstance& inst, int plane, int32_t slot) {
    return inst.ringGroups[plane][slot / kRingGroupLines].entries[slot % kRingGroupLines];
}

inline uint8_t* SlotData(OutputInstance& inst, int plane, int32_t slot) {
    return inst.ringGroups[plane][slot / kRingGroupLines].buffer +
           static_cast<int32_t>(slot % kRingGroupLines) * inst.ringLineBytes[plane];
}

// Record of ring line `line` of plane p.
inline LineRecord& LineRecordAt(OutputInstance& inst, int plane, int64_t line) {
    return SlotRecord(inst, plane, RingSlot(inst, plane, line));
}

// Releases a ring line: its slot becomes free for the intake.
inline void ReleaseLineRecord(LineRecord& record) {
    if (record.byteCount != 0) {
        record.byteCount = 0;
        record.firstByte = 0;
    }
}

}  // namespace rasterout

#endif  // RASTEROUT_CORE_RING_H
