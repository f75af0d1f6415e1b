#include "mode/rings.h"

#include <cstring>

#include "core/alloc.h"
#include "core/kept_blocks.h"
#include "core/status.h"
#include "tables/sequence_tables.h"

namespace rasterout {

namespace {

// Frees every group buffer of every plane and clears the line records;
// the blocks the page's passes kept go with them.
void ReleaseAllGroups(OutputInstance& inst) {
    for (int p = 0; p < kPlaneCount; ++p) {
        for (RingGroup& group : inst.ringGroups[p]) {
            FreeAndClear(&group.buffer);
            std::memset(group.entries, 0, sizeof(group.entries));
        }
    }
    ReleaseKeptBlocks(inst);
    inst.ringsHeld = 0;
}

}  // namespace

uint16_t AllocateRings(OutputInstance& inst) {
    const int32_t mode = inst.printMode;
    if (mode < 0 || mode >= kModeCount) return kStatusNotSupported;

    const int16_t adjust = inst.registrationAdjust;
    int32_t extra = kRingExtraLines[mode][adjust % 2 != 0 ? 1 : 0];
    if (adjust > 0 && (inst.modeFamily == 4 || inst.modeFamily == 7)) extra += adjust;
    const bool doubled = inst.doubleFeedUnits == 1;

    // Size every ring first: a ring that would not fit its group table
    // refuses the page before anything changes.
    int32_t lines[kPlaneCount] = {};
    for (int p = 0; p < kPlaneCount; ++p) {
        if (inst.storedBitsPerPixel[p] == 0) continue;
        lines[p] = inst.ringLeadLines[p] + (doubled ? 2 * extra : extra);
        if (lines[p] <= 0 || (lines[p] + kRingGroupLines - 1) / kRingGroupLines > kRingGroupsPerPlane) {
            return kStatusNotSupported;
        }
    }

    // Groups still held from a page that was never flushed go first, so
    // that every group held after this call belongs to this page.
    ReleaseAllGroups(inst);

    for (int p = 0; p < kPlaneCount; ++p) {
        if (inst.storedBitsPerPixel[p] == 0) continue;
        inst.ringLineBytes[p] = static_cast<int16_t>(inst.storedBitsPerPixel[p] * (doubled ? 1536 : 768));
        inst.ringLines[p] = static_cast<int16_t>(lines[p]);
        const int32_t groups = (lines[p] + kRingGroupLines - 1) / kRingGroupLines;
        for (int32_t g = 0; g < groups; ++g) {
            RingGroup& group = inst.ringGroups[p][g];
            group.buffer = static_cast<uint8_t*>(AllocateBlock(int64_t{kRingGroupLines} * inst.ringLineBytes[p]));
            if (group.buffer == nullptr) {
                ReleaseAllGroups(inst);
                return kStatusNoMemory;
            }
            std::memset(group.reserved, 0, sizeof(group.reserved));
            std::memset(group.entries, 0, sizeof(group.entries));
        }
    }
    inst.ringsHeld = 1;
    return kStatusOk;
}

void ReleaseRings(OutputInstance& inst) { ReleaseAllGroups(inst); }

}  // namespace rasterout
