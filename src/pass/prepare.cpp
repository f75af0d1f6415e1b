// Pass preparation: the horizontal extent of a pass, its per-plane buffers,
// their release, and the density check that prints a heavy pass in parts.
#include "pass/prepare.h"

#include <algorithm>

#include "command/raster_commands.h"
#include "compose/compose.h"
#include "core/alloc.h"
#include "core/arith.h"
#include "core/kept_blocks.h"
#include "core/ring.h"
#include "core/status.h"
#include "mode/column_shift.h"
#include "pass/pass_loop.h"
#include "tables/mode_tables.h"

namespace rasterout {

// Widens leftDot and rightDot over the stored lines of the active planes. InitPassDescriptor
// starts them inverted at 5400 and 0, so the first line found sets both; if none is found they
// stay inverted, which PassColumnGroups takes as an empty extent. The rows are read from
// inst.headLine, so the head must not move on until the pass is prepared.
void ComputePassExtent(OutputInstance& inst, PassDescriptor& pass) {
    // The scan covers the whole band even when lastLine ends above it, and goes past the band when
    // lastLine lies below it.
    const int32_t last = std::max<int32_t>(pass.bandHeight - 1, pass.lastLine);
    for (int32_t i = pass.firstLine; i <= last; ++i) {
        ForEachPassPlane(inst, pass, [&](int p, int slot) {
            if (pass.planeActive[slot] == 0) return;
            // In doubled feed units neighbouring rows are two ring lines apart: row 5 reads
            // headLine + 10.
            const int64_t step = inst.doubleFeedUnits ? 2 * static_cast<int64_t>(i) : i;
            const LineRecord& e = LineRecordAt(inst, p, static_cast<int64_t>(inst.headLine) + step);
            if (e.byteCount == 0) return;
            // Dots held by one stored byte. At 2 bits per pixel n is 4, so firstByte 10 with
            // byteCount 5 gives left 40 and right 60; right is one past the last dot.
            const int32_t n = 8 / inst.storedBitsPerPixel[p];
            int16_t left = Wrap16(static_cast<int32_t>(e.firstByte) * n);
            int16_t right = Wrap16(left + static_cast<int32_t>(e.byteCount) * n);
            // In doubled feed units the dot positions are halved as well, so 40 and 60 become 20
            // and 30.
            if (inst.doubleFeedUnits) {
                left = static_cast<int16_t>(left / 2);
                right = static_cast<int16_t>(right / 2);
            }
            // Slots 4 and up take the opposite row parity: row 3 has parity 1 in slot 2 but parity
            // 0 in slot 5.
            const int parity = FloorMod(static_cast<int64_t>(i) + (slot >= 4 ? 1 : 0), 2);
            const int16_t shift = PlaneColumnShift(inst, slot, parity, inst.printDirection);
            left = Wrap16(left + shift);
            right = Wrap16(right + shift);
            // Rounds the extent outwards to multiples of 8 after the shift, as the shift can break
            // the alignment: 23 and 33 become 16 and 40.
            if (left % 8 != 0) left = Wrap16(8 * (left / 8));
            if (right % 8 != 0) right = Wrap16(8 * ((right + 7) / 8));
            pass.leftDot = std::min(pass.leftDot, left);
            pass.rightDot = std::max(pass.rightDot, right);
        });
    }
    const int32_t tile = inst.maskTileWidth;
    // With a quality or media class set, the extent is also widened to whole mask tiles. A tile of
    // 48 turns 100 and 200 into 96 and 240. The test for tile > 0 also keeps the divisions from
    // dividing by zero.
    if ((inst.qualityClass != 0 || inst.mediaClass != 0) && tile > 0) {
        pass.leftDot = Wrap16(tile * (pass.leftDot / tile));
        pass.rightDot = Wrap16(tile * ((pass.rightDot + tile - 1) / tile));
    }
}

// Gives the buffer width in groups of 16 columns. An extent of 800 dots gives (800 + 40 + 63) / 64
// = 14 blocks, so 56 groups; a result below kNominalColumnGroups is raised to it.
int32_t PassColumnGroups(const PassDescriptor& pass) {
    if (pass.rightDot <= pass.leftDot) return kNominalColumnGroups;
    // The pass header spans up to 40 columns more than the extent, and its
    // blocks of 64 columns (4 groups) are read whole.
    const int32_t groups = 4 * ((pass.rightDot - pass.leftDot + 40 + 63) / 64);
    return std::max(kNominalColumnGroups, groups);
}

// A group takes 2 bytes per row: 56 groups by 192 rows need 21504 bytes. Entries 3 and 7 get half
// of that, 10752 each, because slot 3 is given both of them.
int64_t PassBufferBytes(int32_t columnGroups, int16_t bandHeight, int entry) {
    const int64_t bytes = static_cast<int64_t>(columnGroups) * 2 * bandHeight;
    return (entry == 3 || entry == 7) ? bytes / 2 : bytes;
}

// Obtains blocks for each slot visited, whether or not its planeActive flag is set. bandHeight
// fixes the sizes here, so it must have its final value before this call.
uint16_t AllocatePassBuffers(OutputInstance& inst, const PassDescriptor& pass, PassBufferSet& buffers) {
    buffers.columnGroups = PassColumnGroups(pass);
    uint16_t status = kStatusOk;
    ForEachPassPlane(inst, pass, [&](int, int slot) {
        // The return leaves only this call of the lambda, so after a failure the remaining planes
        // are passed over by this test.
        if (status != kStatusOk) return;
        const int entryCount = slot == 3 ? 2 : 1;
        for (int k = 0; k < entryCount; ++k) {
            const int entry = k == 0 ? slot : 7;
            const int64_t size = PassBufferBytes(buffers.columnGroups, pass.bandHeight, entry);
            // The entry's block of the last pass, cleared, when it is large
            // enough (core/kept_blocks.h).
            uint8_t* block = ObtainKeptBlock(inst, entry, size);
            if (block == nullptr) {
                status = kStatusNoMemory;
                return;
            }
            buffers.entries[entry].data = block;
            buffers.entries[entry].length = static_cast<uint32_t>(size);
        }
    });
    // Entries that point at kept blocks are emptied before those blocks are released.
    // PreparePassBuffers calls ReleasePassBuffers next, which frees what is not a kept block, and
    // a pointer left here could be freed a second time.
    if (status != kStatusOk) {
        // Memory is short: keep nothing for later passes either.
        for (PassBuffer& entry : buffers.entries) {
            if (IsKeptBlock(inst, entry.data)) entry = PassBuffer{};
        }
        for (int entry = 0; entry < kPlaneEntryCount; ++entry) ReleaseKeptBlock(inst, entry);
    }
    return status;
}

void ReleasePassBuffers(OutputInstance& inst, const PassDescriptor&, PassBufferSet& buffers) {
    // Every entry, whatever the slot mapping. Kept blocks stay with the
    // instance for the next pass; any other block is released.
    for (PassBuffer& entry : buffers.entries) {
        if (IsKeptBlock(inst, entry.data)) {
            entry.data = nullptr;
        } else {
            FreeAndClear(&entry.data);
        }
        entry.length = 0;
    }
}

// Returns a set of bits for PrintSplitPass, 0 meaning the pass goes out whole: 1 sends plane 3
// apart from the other planes, 2 sends parts 0 and 1, 4 sends parts 3 and 4. Bits 1 and 4 can
// occur together; bit 2 is returned alone.
uint16_t DecidePassSplit(OutputInstance& inst, const PassDescriptor& pass) {
    if (inst.passDensityCheck == 0) return 0;
    const ModeTraits& traits = ModeTraitsOf(inst.printMode);
    const DensityRule rule = traits.densityRule;
    const bool weightedRule = rule == DensityRule::Weighted;
    const bool bandRule = rule == DensityRule::BandDependent;
    uint32_t limit = 0;
    bool total = false;
    if (weightedRule) {
        if (pass.bandHeight != 192) return 0;
        limit = 125414;
    } else if (bandRule) {
        limit = pass.bandHeight == 320 ? 37616 : 125414;
    } else if (rule == DensityRule::ColourTotal || rule == DensityRule::SplitPlaneLoad) {
        limit = 1032192;
        total = true;
    } else if (rule == DensityRule::UpperTotal) {
        limit = 1732608;
        total = true;
    }

    const int32_t* plane3 = inst.columnDotCounts[0];
    const int32_t* colour = inst.columnDotCounts[2];
    const int32_t* upper = inst.columnDotCounts[3];
    // The band-dependent rule uses the weighted test at 192 lines, and the plane 3 test with the
    // lower limit at 320.
    const bool weighted = weightedRule || (bandRule && pass.bandHeight == 192);
    uint16_t result = 0;
    uint32_t sum = 0;
    uint32_t acc = 0;
    for (int b = 0; b < kColumnBuckets; ++b) {
        if (weighted) {
            // One bucket at the limit is enough. Colour 50000 with plane 3 at 30200 weighs 125500
            // and reaches 125414; with plane 3 at 30000 it weighs 125000 and does not.
            const int64_t x = static_cast<int64_t>(colour[b] + 2.5 * plane3[b]);
            sum += static_cast<uint32_t>(colour[b]);
            if (static_cast<uint32_t>(x) >= limit) result |= 1;
        } else if (bandRule) {
            if (static_cast<uint32_t>(plane3[b]) >= limit) return result | 2;
        } else if (rule == DensityRule::ColourTotal) {
            acc += static_cast<uint32_t>(colour[b]);
        } else if (rule == DensityRule::UpperTotal) {
            acc += static_cast<uint32_t>(upper[b]);
        }
    }
    // sum grows only in the weighted branch, so this test can set bit 4 only for weighted passes.
    // It also takes precedence over the two tests below.
    if (traits.densityColourSum) {
        if (sum >= 1032192u) result |= 4;
    } else if (rule == DensityRule::SplitPlaneLoad) {
        // This rule adds nothing to acc in the loop and works from the pass totals instead:
        // 1000000 in total 3 and 500000 in total 2 give 1100000, which reaches 1032192.
        const int64_t load = static_cast<int64_t>(0.6 * inst.passDotTotals[3] + inst.passDotTotals[2]);
        if (static_cast<uint32_t>(load) >= limit) result |= 4;
    } else if (total) {
        if (acc >= limit) result |= 4;
    }
    return result;
}

// Sends the pass once per part. A part that fails is noted in callStatus and the next one is still
// sent, so the return value is kStatusOk in every case. passPart ends at 2 again, but planeActive
// may stay changed.
uint16_t PrintSplitPass(OutputInstance& inst, PassDescriptor& pass, PassBufferSet& buffers, uint16_t split) {
    if (split & 2) {
        pass.passPart = 0;
        NoteFailure(inst, EmitPass(inst, pass, buffers));
        pass.passPart = 1;
        NoteFailure(inst, EmitPass(inst, pass, buffers));
    }
    if (split & 1) {
        int16_t saved[kPlaneCount];
        std::copy(pass.planeActive, pass.planeActive + kPlaneCount, saved);
        std::fill(pass.planeActive, pass.planeActive + kPlaneCount, int16_t{0});
        const bool black = saved[3] != 0;
        bool colour = false;
        for (int s = 0; s < kPlaneCount; ++s) {
            if (s != 3 && saved[s] != 0) colour = true;
        }
        pass.passPart = 2;
        if (black) {
            pass.planeActive[3] = 1;
            NoteFailure(inst, EmitPass(inst, pass, buffers));
        }
        if (colour) {
            for (int s = 0; s < kPlaneCount; ++s) {
                if (saved[s] != 0) pass.planeActive[s] = 1;
            }
            pass.planeActive[3] = 0;
            // With bit 4 also set, the colour planes are only flagged here and the block below
            // sends them; sending them here too would print them twice.
            if (!(split & 4)) NoteFailure(inst, EmitPass(inst, pass, buffers));
        }
    }
    if (split & 4) {
        pass.passPart = 3;
        NoteFailure(inst, EmitPass(inst, pass, buffers));
        // Plane 3 goes out with part 3 at most, so it is switched off before part 4.
        pass.planeActive[3] = 0;
        pass.passPart = 4;
        NoteFailure(inst, EmitPass(inst, pass, buffers));
    }
    pass.passPart = 2;
    return kStatusOk;
}

// The extent comes first because the buffer width is derived from it. On failure whatever was
// obtained is given back and the caller must not go on to ComposeAndPrintPass; on success that
// function releases the buffers.
uint16_t PreparePassBuffers(OutputInstance& inst, PassDescriptor& pass, PassBufferSet& buffers) {
    ComputePassExtent(inst, pass);
    const uint16_t status = AllocatePassBuffers(inst, pass, buffers);
    if (status != kStatusOk) ReleasePassBuffers(inst, pass, buffers);
    return status;
}

namespace {

constexpr uint8_t BitsOf(unsigned v) {
    return static_cast<uint8_t>((v & 1) + ((v >> 1) & 1) + ((v >> 2) & 1) + ((v >> 3) & 1) + ((v >> 4) & 1) +
                                ((v >> 5) & 1) + ((v >> 6) & 1) + ((v >> 7) & 1));
}

// Set-bit count for each byte value, filled at compile time, so SumMaskedDots needs one lookup per
// byte. For example, bits[0xB0] is 3.
struct BitTable {
    uint8_t bits[256];
    constexpr BitTable() : bits() {
        for (unsigned v = 0; v < 256; ++v) bits[v] = BitsOf(v);
    }
};

constexpr BitTable kBitTable;

// Adds the set bits of the masked colour planes' composed buffers to the
// pass totals of planes 0..2 (entry 2) and 4..6 (entry 3). The whole
// buffer is counted: composition leaves the bytes past its data zero.
void SumMaskedDots(OutputInstance& inst, const PassDescriptor& pass, const PassBufferSet& buffers,
                   int16_t allocatedBand) {
    for (int p = 0; p < kPlaneCount; ++p) {
        if (p == 3 || inst.maskedPlane[p] == 0 || pass.planeActive[p] == 0) continue;
        const uint8_t* data = buffers.entries[p].data;
        if (data == nullptr) continue;
        // Sized with the band height the buffer was allocated for, since pass.bandHeight may be
        // smaller after composition and would leave part of the buffer uncounted.
        const int64_t size = PassBufferBytes(buffers.columnGroups, allocatedBand, p);
        uint32_t count = 0;
        for (int64_t k = 0; k < size; ++k) count += kBitTable.bits[data[k]];
        int32_t& total = inst.passDotTotals[p < 3 ? 2 : 3];
        total = Wrap32(static_cast<int64_t>(total) + count);
    }
}

}  // namespace

// Composes, sends and releases a prepared pass. The status returned reports only a failed
// composition; failures in sending go to callStatus. Both paths reach the releases at the end.
uint16_t ComposeAndPrintPass(OutputInstance& inst, PassDescriptor& pass, PassBufferSet& buffers, bool sumMaskedDots) {
    const int16_t allocatedBand = pass.bandHeight;  // composition may narrow the pass
    uint16_t status = kStatusOk;
    if (ComposePass(inst, pass, buffers) != kStatusOk) {
        // A mask buffer was missing: nothing was composed, nothing is sent.
        status = kStatusNoMemory;
    } else {
        // Must run before DecidePassSplit, which reads these totals under the SplitPlaneLoad rule.
        if (sumMaskedDots) SumMaskedDots(inst, pass, buffers, allocatedBand);
        if (AnyPlaneActive(inst, pass)) {
            const uint16_t split = DecidePassSplit(inst, pass);
            if (split != 0) {
                PrintSplitPass(inst, pass, buffers, split);
            } else {
                pass.passPart = 2;
                NoteFailure(inst, EmitPass(inst, pass, buffers));
            }
            // The direction turns once per pass, however many parts it had, and not when no plane
            // was active. It must not turn earlier, as ComputePassExtent took the column shifts
            // for the current direction.
            if (inst.unidirectional == 0) inst.printDirection ^= 1;
        }
    }
    ReleasePassMaskBuffers(inst);
    ReleasePassBuffers(inst, pass, buffers);
    // After a pass that ran short of memory the page keeps no blocks.
    if (status != kStatusOk || inst.callStatus == kStatusNoMemory) ReleaseKeptBlocks(inst);
    return status;
}

}  // namespace rasterout
