// Small helpers of the feed cycle shared by the pass loop and pass
// composition: the head position in the units of the page-edge thresholds,
// the length of the feed cycle, and the move of the pass mask pattern.
#ifndef RASTEROUT_CORE_FEED_H
#define RASTEROUT_CORE_FEED_H

#include <cstdint>

#include "core/arith.h"
#include "core/instance.h"

namespace rasterout {

// 2 x position + 384 (768 in doubled feed units): the head position in the
// units of the page-edge thresholds.
inline int32_t EdgePosition(const OutputInstance& inst, int32_t position) {
    return Wrap32(2 * static_cast<int64_t>(position) + (inst.doubleFeedUnits ? 768 : 384));
}

// Length of the feed cycle, kept inside 1..16 so that cycle indices stay
// inside the sequences.
inline int32_t CycleLength(const OutputInstance& inst) {
    const int32_t p = inst.passCount;
    return p < 1 ? 1 : (p > kSequenceLength ? kSequenceLength : p);
}

// Moves the pass mask pattern by the difference between the nominal feed
// and `offset` at the current pass phase: 2 x (feedSequence[phase] / 2 -
// offset[phase] / 2), added to maskShift in 16 bits.
inline void ShiftMask(OutputInstance& inst, const int16_t* offset) {
    const int32_t phase = inst.passPhase;
    if (offset == nullptr || phase < 0 || phase >= kSequenceLength) return;
    inst.maskShift = Wrap16(inst.maskShift + 2 * (inst.feedSequence[phase] / 2 - offset[phase] / 2));
}

}  // namespace rasterout

#endif  // RASTEROUT_CORE_FEED_H
