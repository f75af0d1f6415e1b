// Pass preparation around composition: extent, buffers, release, and the
// decision to print a pass whole or in parts.
#ifndef RASTEROUT_PASS_PREPARE_H
#define RASTEROUT_PASS_PREPARE_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

// Calls `visit(plane, slot)` for every plane the pass uses, in plane order:
// the planes with stored data, as slot p; in a kind-3 pass only planes 0..2,
// as slots 4..6.
template <typename Visit>
inline void ForEachPassPlane(const OutputInstance& inst, const PassDescriptor& pass, Visit visit) {
    for (int p = 0; p < kPlaneCount; ++p) {
        if (inst.storedBitsPerPixel[p] == 0) continue;
        if (pass.passKind == 3) {
            if (p < 3) visit(p, p + 4);
        } else {
            visit(p, p);
        }
    }
}

// Sets leftDot and rightDot around every stored line of the active planes,
// column shifts included.
void ComputePassExtent(OutputInstance& inst, PassDescriptor& pass);

// Column groups the pass's buffers need: the nominal 360, or more when the
// extent (plus the pass header's lead-in) is wider.
int32_t PassColumnGroups(const PassDescriptor& pass);

// Bytes of the buffer of `entry` (0..7) for a pass of `bandHeight` lines
// with `columnGroups` column groups; entries 3 and 7 hold half the lines.
int64_t PassBufferBytes(int32_t columnGroups, int16_t bandHeight, int entry);

// Obtains the zero-filled pass buffers of the used planes. StatusOk, or StatusNoMemory at
// the first block that cannot be obtained (the entries already filled stay
// for ReleasePassBuffers).
uint16_t AllocatePassBuffers(OutputInstance& inst, const PassDescriptor& pass, PassBufferSet& buffers);

// Releases every buffer the set holds; a partly filled set is fine.
void ReleasePassBuffers(OutputInstance& inst, const PassDescriptor& pass, PassBufferSet& buffers);

// Bit set: 1 plane 3 and colour separately, 2 plane 3's halves separately,
// 4 two column halves; 0 prints the pass whole.
uint16_t DecidePassSplit(OutputInstance& inst, const PassDescriptor& pass);

// Prints the pass in the parts `split` asks for. Always 0; a part that
// could not be written is remembered in the instance's callStatus.
uint16_t PrintSplitPass(OutputInstance& inst, PassDescriptor& pass, PassBufferSet& buffers, uint16_t split);

// Extent and buffers of a pass about to be composed. StatusOk, or StatusNoMemory when a
// buffer could not be obtained (then none is held).
uint16_t PreparePassBuffers(OutputInstance& inst, PassDescriptor& pass, PassBufferSet& buffers);

// Composes a prepared pass, prints it (whole or split) when a plane still
// has dots, toggles the direction after a printed pass unless
// unidirectional, and releases the mask and pass buffers in every case.
// With `sumMaskedDots`, the set bits of the masked colour planes' buffers
// are added to passDotTotals before the split decision. StatusOk, or StatusNoMemory when
// composition could not obtain its mask buffers (nothing printed).
uint16_t ComposeAndPrintPass(OutputInstance& inst, PassDescriptor& pass, PassBufferSet& buffers, bool sumMaskedDots);

}  // namespace rasterout

#endif
