#include "compose/compose.h"

#include <cstring>

#include "compose/masks.h"
#include "compose/placement.h"
#include "compose/release.h"
#include "core/alloc.h"
#include "core/arith.h"
#include "core/feed.h"
#include "core/kept_blocks.h"
#include "core/ring.h"
#include "core/status.h"
#include "mode/column_shift.h"
#include "tables/mode_tables.h"

namespace rasterout {

namespace {

// Split level table of each pass phase in doubled feed units.
uint32_t LevelTableSelectFor(int phase) {
    static const uint8_t kSelect[15] = {2, 3, 0, 1, 3, 2, 1, 0, 2, 3, 0, 1, 3, 2, 1};
    return (phase >= 0 && phase < 15) ? kSelect[phase] : 0;
}

void ReleaseLine(OutputInstance& inst, int plane, int64_t line) { ReleaseLineRecord(LineRecordAt(inst, plane, line)); }

// The scratch halves stay with the instance for the next masked plane
// (core/kept_blocks.h).
void ReleaseScratch(uint8_t* (&scratch)[2]) {
    scratch[0] = nullptr;
    scratch[1] = nullptr;
}

}  // namespace

void ReleasePassMaskBuffers(OutputInstance& inst) {
    for (uint8_t*& buffer : inst.passMaskBuffers) FreeAndClear(&buffer);
}

uint16_t ComposePass(OutputInstance& inst, PassDescriptor& pass, PassBufferSet& buffers) {
    // Statistics this pass keeps.
    uint8_t countFlags = 0;
    if (inst.bandDensityReport != 0) countFlags |= 2;
    if (inst.passDensityCheck != 0) {
        std::memset(inst.columnDotCounts, 0, sizeof(inst.columnDotCounts));
        std::memset(inst.passDotTotals, 0, sizeof(inst.passDotTotals));
        countFlags |= 1;
    }
    if (inst.borderless == 1) countFlags |= 4;

    // May narrow the pass near the bottom edge; everything below uses the
    // changed pass.
    const int16_t releaseCount = ComputeReleaseCount(inst, pass);

    // Mask bytes of one band: the narrowed height in the final phase.
    {
        const int32_t lines = inst.bottomEdgeStateE != 0 ? pass.bandHeight : inst.bandHeight;
        int32_t bandBytes = inst.maskTileWidth * lines / 8;
        if (ModeTraitsOf(inst.printMode).blackMaskSwitch && inst.maskedPlane[3] != 0) bandBytes /= 2;
        inst.bandBytes = Wrap16(bandBytes);
    }

    for (int k = 0; k < 4; ++k) {
        if (inst.maskedPlane[k] == 0) continue;
        FreeAndClear(&inst.passMaskBuffers[k]);
        if (inst.bandBytes > 0) inst.passMaskBuffers[k] = static_cast<uint8_t*>(AllocateBlock(inst.bandBytes));
        if (inst.passMaskBuffers[k] == nullptr) {
            // Handled by the pass loop like a pass without buffers.
            ReleasePassMaskBuffers(inst);
            return kStatusNoMemory;
        }
    }

    const int32_t cycle = CycleLength(inst);
    int16_t plane3ReleaseCount = releaseCount;
    if (pass.passKind == 2) {
        const int32_t feedIndex = inst.feedIndex;
        plane3ReleaseCount = Wrap16((inst.offsetSequence[FloorMod(feedIndex + 2, cycle)] +
                                     inst.offsetSequence[FloorMod(feedIndex + 1, cycle)]) / 2 +
                                    inst.firstNozzle);
    }

    // The bottom phases move the mask pattern by the difference between the
    // nominal feed and the phase's offset.
    const int16_t* feed = inst.currentFeedSequence;
    if (feed == inst.edgeFeedSequenceBottomA || feed == inst.edgeFeedSequenceBottomB) {
        ShiftMask(inst, inst.currentOffsetSequence);
    }

    const bool doubled = inst.doubleFeedUnits != 0;
    if (doubled) pass.levelTableSelect = LevelTableSelectFor(pass.passPhase);

    const int32_t columnGroups = buffers.columnGroups > kNominalColumnGroups ? buffers.columnGroups : kNominalColumnGroups;
    const int32_t direction = inst.printDirection;

    for (int i = 0; i < kPlaneCount; ++i) {
        // Kind-3 passes print planes 0..2 from their own rings as planes 4..6.
        int g;
        int bits;
        if (pass.passKind == 3) {
            if (i > 2) break;
            g = i + 4;
            bits = inst.inputBitsPerPixel[i];
        } else {
            g = i;
            bits = inst.storedBitsPerPixel[i];
        }
        const int ring = i;
        if (bits == 0) continue;

        const bool hd = inst.maskedPlane[g] != 0;
        // Planes 4..6 use the masks of planes 0..2 filled earlier.
        if (hd && g < 4) FillPassMask(pass, inst, inst.passMaskBuffers[g], g);

        if (pass.planeActive[g] == 0) continue;
        if (!hd) BuildLevelTables(g, pass, inst);

        const int index = direction + 2 * bits;
        if (index < 0 || index >= 10 || DotPlacementTable[index] == nullptr) continue;
        const PlaceDotsFunction place = DotPlacementTable[index];

        // Masked planes are composed into scratch blocks of the pass
        // buffer's size (plane 3: one half per line parity) and packed
        // through the mask afterwards.
        uint8_t* scratch[2] = {nullptr, nullptr};
        const int64_t blockBytes = 2LL * pass.bandHeight * columnGroups / (g == 3 ? 2 : 1);
        if (hd) {
            const int blocks = g == 3 ? 2 : 1;
            for (int s = 0; s < blocks; ++s) {
                scratch[s] = ObtainKeptBlock(inst, kKeptScratchSlot + s, blockBytes);
                if (scratch[s] == nullptr) {
                    // The pass goes on to encoding with what it holds; memory
                    // is short, so no scratch is kept either.
                    ReleaseScratch(scratch);
                    ReleaseKeptBlock(inst, kKeptScratchSlot);
                    ReleaseKeptBlock(inst, kKeptScratchSlot + 1);
                    NoteFailure(inst, kStatusNoMemory);
                    return kStatusOk;
                }
            }
        }
        pass.planeActive[g] = 0;

        const bool hasRing = inst.ringLines[ring] > 0;
        int16_t plane3Release = plane3ReleaseCount;
        if (i == 3 && ModeTraitsOf(inst.printMode).blackMaskSwitch && pass.bandHeight == 192) plane3Release = 96;
        int16_t columnOffset = PlaneColumnShift(inst, g, 0, direction);

        for (int32_t j = pass.firstLine; j <= pass.lastLine && hasRing; ++j) {
            // Page line of pass line j; lines above the page are skipped.
            int64_t v;
            if (inst.registrationAdjust > 0) {
                v = static_cast<int64_t>(pass.headLine) + j;
                if (v + inst.registrationAdjust < 0) continue;
            } else {
                v = static_cast<int64_t>(pass.headLine) + (doubled ? 2 * j : j);
                if (v < 0) continue;
            }

            // In doubled feed units the odd ring lines between the pass's
            // lines are final with them.
            if (pass.passKind != 3 && doubled && j < releaseCount / 2) {
                const int64_t below = static_cast<int64_t>(pass.headLine) + 2 * j + 1;
                if (below >= 0) ReleaseLine(inst, ring, below);
                const int64_t above = static_cast<int64_t>(pass.headLine) + 2 * j - 1;
                if (j > 0 && above >= 0) ReleaseLine(inst, ring, above);
            }

            const int32_t slot = RingSlot(inst, ring, v);
            LineRecord& record = SlotRecord(inst, ring, slot);
            if (record.byteCount == 0) continue;

            // Lines outside the pass's rows (a pass narrowed at the bottom
            // edge starts above its line 0) are not placed but still released.
            if (j >= 0 && j < pass.bandHeight && inst.ringGroups[ring][slot / kRingGroupLines].buffer != nullptr) {
                const int parity = j % 2;
                if (i == 3) columnOffset = PlaneColumnShift(inst, g, parity, direction);
                uint8_t* target;
                if (hd) {
                    target = g == 3 ? scratch[parity] : scratch[0];
                } else {
                    target = (g == 3 && parity == 1) ? buffers.entries[7].data : buffers.entries[g].data;
                }
                if (target != nullptr) {
                    const int16_t dots = place(inst, target, SlotData(inst, ring, slot), pass, record, j, g,
                                               pass.maskEnable, columnOffset, countFlags, columnGroups);
                    if (dots != 0) {
                        pass.planeActive[g] = 1;
                        if (g != 3) pass.colourHasDots = 1;
                    }
                }
            }

            // Release the line once no later pass prints it.
            if (doubled) {
                if (j < releaseCount / 2) {
                    ReleaseLineRecord(record);
                } else if (2 * j + 1 == releaseCount) {
                    ReleaseLineRecord(record);
                    const int64_t above = static_cast<int64_t>(pass.headLine) + 2 * j - 1;
                    if (j > 0 && above >= 0) ReleaseLine(inst, ring, above);
                }
            } else if (j < (i == 3 ? plane3Release : releaseCount)) {
                ReleaseLineRecord(record);
            }
        }

        if (hd && pass.planeActive[g] == 1) {
            uint8_t* mask = inst.passMaskBuffers[g % 4];
            CompactByMask(buffers.entries[g].data, static_cast<int32_t>(blockBytes), scratch[0], pass, g, inst, mask,
                          static_cast<int32_t>(blockBytes));
            buffers.entries[g].length = 0;
            if (g == 3) {
                CompactByMask(buffers.entries[7].data, static_cast<int32_t>(blockBytes), scratch[1], pass, g, inst,
                              mask, static_cast<int32_t>(blockBytes));
                buffers.entries[7].length = 0;
            }
        }
        ReleaseScratch(scratch);
    }
    return kStatusOk;
}

}  // namespace rasterout
