#include "intake/store.h"

#include <cstring>

#include "core/alloc.h"
#include "core/arith.h"
#include "core/random.h"
#include "core/ring.h"
#include "core/status.h"
#include "intake/expand.h"
#include "intake/trim.h"
#include "pass/due_passes.h"
#include "pass/pass_loop.h"

namespace rasterout {
namespace {

// Largest caller line number: the ring positions (twice it) and the feeds
// computed from them stay within 32 bits.
constexpr int32_t kMaxLineNumber = 1 << 27;
// A stored line ends at or before this dot column, so that pass extents stay
// within 16 bits and a pass's raster blocks fit the one-byte block count.
constexpr int32_t kMaxStoredDot = 15000;
// Divisor of a draw giving a pass-key offset of 0..4681.
constexpr int32_t kKeyOffsetDivisor = 7;

// How a plane's trimmed line is written into its slot.
enum class StoreCase {
    SplitEven,  // quality class 0, plane 3: even pixels only (0xAA)
    Doubled,    // quality class 1 on media class 0: every bit doubled
    Expanded,   // masked plane other than 3: 4-bit levels into dot patterns
    Copy,       // unchanged
};

StoreCase PickStoreCase(const OutputInstance& inst, int plane) {
    if (inst.qualityClass == 0 && plane == 3) return StoreCase::SplitEven;
    if (inst.qualityClass == 1 && inst.mediaClass == 0) return StoreCase::Doubled;
    if (inst.maskedPlane[plane] != 0 && plane != 3) return StoreCase::Expanded;
    return StoreCase::Copy;
}

// Each caller line fills two ring lines.
bool DoublesVertically(const OutputInstance& inst) {
    return inst.mediaClass == 0 && (inst.qualityClass == 0 || inst.qualityClass == 1);
}

// In split-plane mode a line of plane p also fills the same slot of plane
// p + 4 (planes 0..2 are the only ones with data there).
bool HasSecondPlane(const OutputInstance& inst, int plane) {
    return inst.splitPlaneMode == 1 && plane + 4 < kPlaneCount;
}

// One plane's line, checked and trimmed, waiting to be stored.
struct TrimmedLine {
    const uint8_t* pixels;
    int16_t start;     // byte index of the first inked byte
    int16_t count;     // whole bytes stored unchanged after it
    uint8_t edges[2];  // first inked byte and last partial byte, masked
    int16_t byteCount; // bytes of the stored form before doubling
    bool inked;
};

// A slot of plane p that has storage behind it.
bool SlotHasStorage(const OutputInstance& inst, int plane, int32_t slot) {
    return slot >= 0 && slot < inst.ringLines[plane] && slot / kRingGroupLines < kRingGroupsPerPlane &&
           inst.ringGroups[plane][slot / kRingGroupLines].buffer != nullptr;
}

// Checks and trims the entry of plane p for ring position `line`; nothing
// of the instance changes.
uint16_t PrepareLine(const OutputInstance& inst, int plane, const PlaneRaster& entry, int32_t line,
                     TrimmedLine& out) {
    out = TrimmedLine{};
    if (entry.pixels == nullptr || entry.leftSkip == entry.lineWidth) return kStatusOk;
    if (entry.lineWidth < 0 || entry.rightSkip < 0) return kStatusBadRaster;

    const int bits = inst.inputBitsPerPixel[plane];
    int16_t start = entry.leftSkip;
    if (inst.doubleFeedUnits != 0 && start % 2 != 0) start = Wrap16(start - 1);
    int16_t count = Wrap16(entry.lineWidth - entry.rightSkip - entry.leftSkip);
    if (inst.doubleFeedUnits != 0) count = Wrap16(((count + 1) / 2) * 2);
    if (start < 0 || count < 0 || start + count > INT16_MAX) return kStatusBadRaster;
    // The rounding of doubled feed units can reach one pixel past the line;
    // pixels outside the caller's line count as blank and are not read.
    if (count > 0 && start + count > entry.lineWidth) count = static_cast<int16_t>(entry.lineWidth - start);

    uint16_t status = TrimLine(entry.pixels, bits, &start, &count, out.edges);
    if (status != kStatusOk) return status;
    if (out.edges[0] == 0) return kStatusOk;  // blank line

    out.pixels = entry.pixels;
    out.start = start;
    out.count = count;
    out.byteCount = static_cast<int16_t>(count + 1 + (out.edges[1] != 0 ? 1 : 0));
    out.inked = true;

    // The stored form must fit the ring slot; doubling writes two bytes per
    // byte and two spare bytes past the doubled line.
    const StoreCase storeCase = PickStoreCase(inst, plane);
    int32_t firstByte = start;
    int32_t storedBytes = out.byteCount;
    int32_t writtenBytes = out.byteCount;
    if (storeCase == StoreCase::Doubled) {
        firstByte *= 2;
        storedBytes *= 2;
        writtenBytes = 2 * (count + 2);
    }
    if (writtenBytes > inst.ringLineBytes[plane]) return kStatusBadRaster;
    if (HasSecondPlane(inst, plane) && writtenBytes > inst.ringLineBytes[plane + 4]) return kStatusBadRaster;

    // End of the stored line in dot columns.
    int32_t endDot = (firstByte + storedBytes) * (8 / bits);
    if (inst.doubleFeedUnits != 0) endDot /= 2;
    if (endDot > kMaxStoredDot) return kStatusBadRaster;

    // The slots the line goes to must exist.
    if (inst.ringLines[plane] <= 0) return kStatusBadRaster;
    const int32_t slot = FloorMod(static_cast<int64_t>(line) + inst.ringLeadLines[plane], inst.ringLines[plane]);
    if (!SlotHasStorage(inst, plane, slot)) return kStatusBadRaster;
    if (HasSecondPlane(inst, plane) && !SlotHasStorage(inst, plane + 4, slot)) return kStatusBadRaster;
    if (DoublesVertically(inst) && !SlotHasStorage(inst, plane, FloorMod(slot + 1, inst.ringLines[plane]))) {
        return kStatusBadRaster;
    }
    return kStatusOk;
}

// Passes that fell due over the blank ring lines since the last inked line.
// The gap is taken in 32 bits, so long blank stretches still run their
// passes.
void CatchUpGap(OutputInstance& inst, int16_t lineStep) {
    const int32_t gap = Wrap32(static_cast<int64_t>(inst.currentLine) - inst.lastDataLine);
    inst.lastDataLine = inst.currentLine;
    inst.lineStoredThisCall = 1;
    if (gap <= lineStep) return;
    DuePasses due = {DueUntil::LinesOwed, static_cast<int64_t>(gap) - lineStep + inst.linesSincePass, 0};
    RunDuePasses(inst, due);
    inst.linesSincePass = Wrap16(due.lines);
}

// Writes edges[0], the middle bytes and edges[1] (when non-zero), each
// ANDed with mask.
void CopyMasked(const TrimmedLine& line, uint8_t mask, uint8_t* destination) {
    const uint8_t* middle = line.pixels + line.start + 1;
    destination[0] = static_cast<uint8_t>(line.edges[0] & mask);
    const int32_t count = line.count;
    if (mask == 0xFF) {
        if (count > 0) std::memcpy(destination + 1, middle, static_cast<size_t>(count));
    } else {
        // Eight bytes at a time.
        const uint64_t wide = 0x0101010101010101ull * mask;
        int32_t i = 0;
        for (; i + 8 <= count; i += 8) {
            uint64_t v;
            std::memcpy(&v, middle + i, sizeof v);
            v &= wide;
            std::memcpy(destination + 1 + i, &v, sizeof v);
        }
        for (; i < count; ++i) destination[1 + i] = static_cast<uint8_t>(middle[i] & mask);
    }
    if (line.edges[1] != 0) destination[count + 1] = static_cast<uint8_t>(line.edges[1] & mask);
}

void StorePlane(OutputInstance& inst, int plane, const TrimmedLine& line, const PlaneRasterSet* set,
                int16_t lineStep, uint8_t* work) {
    if (inst.pageHeaderPending != 0) StartPage(inst, set);
    CatchUpGap(inst, lineStep);

    const int32_t slot =
        FloorMod(static_cast<int64_t>(inst.currentLine) + inst.ringLeadLines[plane], inst.ringLines[plane]);
    uint8_t* destination = SlotData(inst, plane, slot);
    LineRecord& record = SlotRecord(inst, plane, slot);
    uint8_t* second = nullptr;
    LineRecord* secondRecord = nullptr;
    if (HasSecondPlane(inst, plane)) {
        second = SlotData(inst, plane + 4, slot);
        secondRecord = &SlotRecord(inst, plane + 4, slot);
    }

    record.firstByte = line.start;
    record.reserved = 0;
    record.byteCount = line.byteCount;
    if (secondRecord != nullptr) {
        secondRecord->firstByte = line.start;
        secondRecord->byteCount = line.byteCount;
        secondRecord->reserved = 0;
    }

    switch (PickStoreCase(inst, plane)) {
        case StoreCase::SplitEven:
            CopyMasked(line, 0xAA, destination);
            break;
        case StoreCase::Doubled:
            DoubleLineDots(line.pixels, line.start, line.count, line.edges, destination);
            record.byteCount = Wrap16(record.byteCount * 2);
            record.firstByte = Wrap16(record.firstByte * 2);
            break;
        case StoreCase::Expanded:
            CopyMasked(line, 0xFF, work);
            ExpandLevels(inst.expanderCode[plane], destination, second, work, record.byteCount, inst);
            break;
        case StoreCase::Copy:
            CopyMasked(line, 0xFF, destination);
            if (second != nullptr) CopyMasked(line, 0xFF, second);
            break;
    }

    // Pass keys: a masked plane keeps whatever offset the slot held.
    if (inst.maskedPlane[plane] == 0) {
        record.keyOffset = 0;
        if (inst.passCount != 1) record.keyOffset = static_cast<int16_t>(NextRandom(inst.randomSeed) / kKeyOffsetDivisor);
        if (secondRecord != nullptr) secondRecord->keyOffset = record.keyOffset;
    }

    if (DoublesVertically(inst)) {
        const int32_t nextSlot = FloorMod(slot + 1, inst.ringLines[plane]);
        uint8_t* lower = SlotData(inst, plane, nextSlot);
        SlotRecord(inst, plane, nextSlot) = record;
        if (inst.qualityClass == 0 && plane == 3) {
            CopyMasked(line, 0x55, lower);  // odd pixels of the split
        } else if (inst.qualityClass == 1 && plane == 3) {
            // First bit of each doubled pair on the upper line, second on
            // the lower: one pixel becomes a diagonal pair of dots.
            for (int32_t j = 0; j < record.byteCount; ++j) {
                lower[j] = static_cast<uint8_t>(destination[j] & 0x55);
                destination[j] = static_cast<uint8_t>(destination[j] & 0xAA);
            }
        } else {
            std::memmove(lower, destination, static_cast<size_t>(record.byteCount));
        }
    }
}

}  // namespace

int16_t LineStep(const OutputInstance& inst) {
    if (inst.qualityClass == 0 || (inst.qualityClass == 1 && inst.mediaClass == 0)) return 2;
    return 1;
}

uint16_t StoreRasterLines(OutputInstance& inst, const PlaneRasterSet* set, int16_t lineStep) {
    if (set == nullptr) return kStatusBadRaster;
    if (set->lineNumber < 0 || set->lineNumber > kMaxLineNumber) return kStatusBadRaster;
    const int32_t line = Wrap32(static_cast<int64_t>(lineStep) * set->lineNumber);

    // Check and trim every entry before anything changes.
    TrimmedLine lines[kPlaneCount];
    int32_t workBytes = 0;
    int entry = 0;
    for (int plane = 0; plane < kPlaneCount; ++plane) {
        lines[plane] = TrimmedLine{};
        if (inst.inputBitsPerPixel[plane] == 0) continue;  // no entry for this plane
        const uint16_t status = PrepareLine(inst, plane, set->planes[entry++], line, lines[plane]);
        if (status != kStatusOk) return status;
        if (lines[plane].inked && PickStoreCase(inst, plane) == StoreCase::Expanded &&
            lines[plane].byteCount > workBytes) {
            workBytes = lines[plane].byteCount;
        }
    }
    // One work buffer serves every expanded plane of the set.
    uint8_t* work = nullptr;
    if (workBytes > 0) {
        work = static_cast<uint8_t*>(AllocateBlock(workBytes));
        if (work == nullptr) return kStatusNoMemory;
    }

    inst.currentLine = line;
    inst.lineStoredThisCall = 0;
    for (int plane = 0; plane < kPlaneCount; ++plane) {
        if (lines[plane].inked) StorePlane(inst, plane, lines[plane], set, lineStep, work);
    }
    FreeAndClear(&work);
    return kStatusOk;
}

}  // namespace rasterout
