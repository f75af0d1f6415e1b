/*
 * Picks the page's print mode from media class, quality class, slice and borderless, then fills
 * the instance with the values that follow from it. The job codes must already be mapped, since
 * the lookups index the tables with those classes. Colour or black is settled first because it
 * chooses the table; the mode row and traits then supply depths, band size and plane masks. The
 * edge flags chosen here go on to DeriveEdgeLimits, which may clear them.
 */
#include "mode/resolve.h"

#include <cstring>

#include "core/status.h"
#include "mode/params.h"
#include "mode/sequences.h"
#include "tables/mode_tables.h"

namespace rasterout {

static_assert(sizeof(OutputInstance::bandDotCounts) == 17680, "band counter area");

namespace {

// The three per-plane values of a mode row belong to planes 0..2, 3, 4..6.
int PlaneGroup(int plane) { return plane < 3 ? 0 : (plane == 3 ? 1 : 2); }

// Class 5 is listed here but not in IsPlainMedia: it can print black only, yet gets neither the
// plain-media edge flags nor the band density report.
bool IsBlackOnlyMedia(int32_t m) { return m == 0 || m == 1 || m == 5 || m == 10; }

bool IsPlainMedia(int32_t m) { return m == 0 || m == 1 || m == 10; }

// The mode of the combination, 21 when it has none.
int32_t LookUpMode(const OutputInstance& inst, bool borderless) {
    const int32_t m = inst.mediaClass;
    const int32_t q = inst.qualityClass;
    if (inst.colorPrinting == 0) return kBlackModeTable[q][m];
    int32_t mode = kColourModeTable[inst.modeSlice][q][m];
    // Borderless replaces the table's answer for a few plain-media pairs, such as class 1 at
    // quality class 3, which becomes mode 8. The black table needs no such step because a
    // borderless page is resolved as colour.
    if (borderless) {
        if (m == 0 && q == 2) mode = 15;
        if (m == 1 || m == 10) {
            if (q == 1) mode = 15;
            if (q == 2) mode = 5;
            if (q == 3) mode = 8;
        }
    }
    return mode;
}

uint8_t FirstEdgeFlags(int32_t mode, int32_t m, bool borderless) {
    if (IsPlainMedia(m)) {
        if (!borderless) return 0;
        return ModeTraitsOf(mode).borderlessPlainEdgeFlags;
    }
    if (m == 2 || m == 3) return 0;
    // DeriveEdgeLimits reads bit 1 as the top edge and bits 2 and 4 as the two bottom limits, so 7
    // turns on all three and 6 the bottom pair.
    return borderless ? 7 : 6;
}

}  // namespace

uint16_t ResolvePrintMode(OutputInstance& inst, const PrintParams& params) {
    const int32_t m = inst.mediaClass;
    const int32_t q = inst.qualityClass;
    const bool b = inst.borderless == 1;

    // Black needs every condition at once: a bordered page, black-only media, a slice code other
    // than 1, and colour mode code 1 or 2.
    inst.colorPrinting = (b || !IsBlackOnlyMedia(m) || params.modeSliceCode == 1 ||
                          (params.colorModeCode != 1 && params.colorModeCode != 2))
                             ? 1
                             : 0;
    const int32_t mode = LookUpMode(inst, b);
    inst.printMode = mode;
    // This return must stay ahead of the kModeTable lookup, which needs a mode that has a row.
    if (mode == kUnsupportedMode) return kStatusNotSupported;

    const ModeRow& row = kModeTable[mode];
    inst.modeFamily = row.modeFamily;
    // The registration is cleared here so that SetLeadLines and AllocateRings, which need the
    // resolved mode, use 0 for these families.
    if (inst.modeFamily == 3 || inst.modeFamily == 6) inst.registrationAdjust = 0;

    const ModeTraits& traits = ModeTraitsOf(mode);
    inst.splitPlaneMode = traits.splitPlanes ? 1 : 0;
    inst.doubleFeedUnits = traits.doubledFeed ? 1 : 0;
    inst.passCount = row.passCount;

    const int col = MediaColumn(inst.mediaCode);
    inst.mediaOptionByte = kOptionByteTable[q][col];
    if (col == 0 && b) inst.mediaOptionByte = 2;
    if ((col == 5 || col == 10) && inst.colorPrinting == 0) inst.mediaOptionByte = 1;

    inst.maskTileWidth = 64;

    const UnidirectionalRule rule = traits.unidirectional;
    const bool unidirectional =
        (rule == UnidirectionalRule::MediaOneOrTenAtQualityOne && (m == 1 || m == 10) && q == 1) ||
        (rule == UnidirectionalRule::AnyButMediaZeroAtQualityThree && m != 0 && q == 3);
    inst.unidirectional = unidirectional ? 1 : 0;

    // Slice 1 on media class 2 at quality class 3 feeds 2-bit levels to the
    // colour planes whatever the mode row says.
    const bool twoBitColour = inst.modeSlice == 1 && m == 2 && q == 3;
    for (int p = 0; p < kPlaneCount; ++p) {
        if (twoBitColour && p <= 2) {
            inst.inputBitsPerPixel[p] = 2;
            inst.storedBitsPerPixel[p] = 2;
        } else {
            inst.inputBitsPerPixel[p] = row.inputBitsPerPixel[PlaneGroup(p)];
            inst.storedBitsPerPixel[p] = row.storedBitsPerPixel[PlaneGroup(p)];
        }
    }

    inst.bandHeight = row.bandHeight;
    inst.firstNozzle = 0;
    inst.lastNozzle = static_cast<int16_t>(row.bandHeight - 1);

    inst.passDensityCheck = row.passDensityCheck;

    if (IsPlainMedia(m) && q >= 1 && q <= 3) {
        std::memset(inst.bandDotCounts, 0, sizeof(inst.bandDotCounts));
        inst.bandDensityReport = 1;
    } else {
        inst.bandDensityReport = 0;
    }

    inst.hCommandByte4 = kHByte4Table[q][m];
    inst.hCommandByte5 = kHByte5Table[q][m];

    // DeriveEdgeLimits also reads printMode, doubleFeedUnits, paperSizeCode and borderless, so all
    // of them must be set by now.
    inst.edgeFlags = FirstEdgeFlags(mode, m, b);
    DeriveEdgeLimits(inst);

    const bool masks = inst.colorPrinting == 1 && (inst.planeMaskOption != 0 || m == 0);
    for (int k = 0; k < kPlaneEntryCount; ++k) {
        inst.maskedPlane[k] = masks ? row.maskedPlane[k] : 0;
    }

    for (int p = 0; p < kPlaneCount; ++p) {
        // Only 4-bit input is expanded, so colour planes switched to 2 bits above keep code 0 even
        // if masked. The depths and maskedPlane must be final before this loop.
        const bool expand = (inst.splitPlaneMode != 0 || inst.maskedPlane[p] != 0) &&
                            inst.inputBitsPerPixel[p] == 4;
        inst.expanderCode[p] = expand ? 4 : 0;
    }
    return kStatusOk;
}

}  // namespace rasterout
