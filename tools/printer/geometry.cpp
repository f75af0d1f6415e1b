#include "printer/geometry.h"

#include <cstdlib>

#include "core/instance.h"
#include "mode/column_shift.h"
#include "mode/params.h"
#include "mode/resolve.h"
#include "mode/sequences.h"

namespace rasterout::printer {

namespace {

// Feed units the module adds to the first inked line before the page's
// first feed, by print mode.
constexpr int kPageStartFeed[20] = {16, 16, 16, 16, 16, 208, 208, 16, 208, 208,
                                    208, 16, 16, 16, 0, 208, 208, 208, 16, 208};

// Sheets whose first feed carries a second top margin.
bool HasSecondTopMargin(int16_t paperSizeCode) {
    switch (paperSizeCode) {
        case 46: case 47: case 48: case 49: case 58: case 59:
            return true;
        default:
            return false;
    }
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

int EntryOfIdentifier(uint8_t id) {
    switch (id) {
        case 0x11: return 0;
        case 0x12: return 1;
        case 0x13: return 2;
        case 0x10: return 3;
        case 0x21: return 4;
        case 0x22: return 5;
        case 0x23: return 6;
        case 0x20: return 7;
        default: return -1;
    }
}

struct JobGeometry::State {
    std::unique_ptr<OutputInstance, FreeDeleter> inst;
};

JobGeometry::JobGeometry(const PrintParams& params) : state_(new State) {
    // A zero-filled instance is what the module's own allocation gives.
    state_->inst.reset(static_cast<OutputInstance*>(std::calloc(1, sizeof(OutputInstance))));
    if (!state_->inst) {
        status_ = 0xFF94;
        return;
    }
    OutputInstance& inst = *state_->inst;
    inst.registrationAdjust = 0;
    inst.pageHeaderPending = 0;
    MapJobParameters(inst, params);
    SetHeadColumnOffsets(inst);
    ScanSetupBlobs(inst, params);
}

JobGeometry::~JobGeometry() = default;

bool JobGeometry::NextPage(const PrintParams& params, bool printed, PrinterGeometry& geometry) {
    if (!state_->inst) return false;
    OutputInstance& inst = *state_->inst;
    status_ = ResolvePrintMode(inst, params);
    if (status_ != 0) return false;
    LoadFeedSequences(inst);
    SetLeadLines(inst);

    geometry = PrinterGeometry{};
    const int mode = inst.printMode;
    geometry.printMode = mode;
    geometry.headerDivisor = (mode == 0 || mode == 11 || mode == 19) ? 4 : 2;
    const int16_t paper = inst.paperSizeCode;
    if (inst.borderless != 1 && paper >= 13 && paper <= 16) geometry.headerShift = 142 / geometry.headerDivisor;

    // At the print of a pass the paper stands 2 x psf + margins + 2 x
    // (192 + kColourRowOffset) feed units past the ring line under black row
    // 0 (two units per ring line); the 320-line passes of mode 13 print
    // from black row 0 with the head 320 lines back.
    geometry.unitsPerLine = inst.doubleFeedUnits != 0 ? 1 : 2;
    int32_t origin = 2 * kPageStartFeed[mode];
    if (inst.borderless != 1) origin += 236;
    if (HasSecondTopMargin(paper)) origin += 236;
    origin += mode == 13 ? 2 * 320 : 2 * (192 + kColourRowOffset);
    // The registration offset shortens the first feed. On a black-only page
    // the whole page moves with it; on a colour page the head moves back by
    // the same lines in the modes that let it grow the ring, and plane 3's
    // lead lines carry the offset.
    const int16_t reg = inst.registrationAdjust;
    if (inst.colorPrinting == 0) {
        origin -= 2 * reg;
    } else if (reg > 0 && !(inst.modeFamily == 4 || inst.modeFamily == 7)) {
        origin -= 2 * reg;
    }
    geometry.originUnits = origin;
    // Media class 6 in quality class 2: every feed command runs one unit
    // short before a forward pass and one long before a reverse pass.
    geometry.lineBias = (inst.mediaClass == 6 && inst.qualityClass == 2) ? 1 : 0;

    for (int p = 0; p < kPlanes; ++p) geometry.leadLines[p] = inst.ringLeadLines[p];
    for (int e = 0; e < kEntries; ++e) {
        const int slot = e == 7 ? 3 : e;
        const int parity = e == 7 ? 1 : 0;
        for (int dir = 0; dir < 2; ++dir) geometry.columnShift[e][dir] = PlaneColumnShift(inst, slot, parity, dir);
        geometry.maskedEntry[e] = inst.maskedPlane[e] != 0;
    }
    geometry.halfColumns = inst.doubleFeedUnits != 0;
    geometry.edgeFlags = inst.edgeFlags;
    geometry.resolution = inst.splitPlaneMode == 1 ? 1200 : (inst.qualityClass == 0 ? 300 : 600);
    const bool wide = inst.borderless == 1 || mode == 5 || mode == 6 || mode == 9 || mode == 10 || mode == 15;
    geometry.pageMode[0] = static_cast<uint8_t>(wide ? 2 : (inst.colorPrinting ^ 1));
    geometry.pageMode[1] = static_cast<uint8_t>(inst.mediaCode);
    geometry.pageMode[2] = inst.borderless == 1 ? 0x80 : 0;
    geometry.pageMode[3] = static_cast<uint8_t>(inst.qualityClass);
    geometry.pageMode[4] = static_cast<uint8_t>(inst.hCommandByte4);
    geometry.pageMode[5] = static_cast<uint8_t>(inst.hCommandByte5);
    geometry.pageMode[6] = (mode == 9 || mode == 10) ? 0x01 : ((mode == 4 || mode == 8 || inst.splitPlaneMode == 1) ? 0x10 : 0);
    geometry.bottomEdgeLimitB = inst.bottomEdgeLimitB;

    ModeFacts& facts = geometry.mode;
    facts.printMode = mode;
    facts.qualityClass = inst.qualityClass;
    facts.mediaClass = inst.mediaClass;
    facts.modeSlice = inst.modeSlice;
    facts.colorPrinting = inst.colorPrinting;
    facts.passCount = inst.passCount;
    for (int p = 0; p < kPlanes; ++p) {
        facts.inputBits[p] = inst.inputBitsPerPixel[p];
        facts.storedBits[p] = inst.storedBitsPerPixel[p];
    }
    for (int e = 0; e < kEntries; ++e) facts.maskedPlane[e] = inst.maskedPlane[e] != 0;
    facts.splitPlaneMode = inst.splitPlaneMode != 0;
    facts.doubleFeedUnits = inst.doubleFeedUnits != 0;

    // A black-only page that printed takes the registration into its first
    // feed and clears it for the rest of the job.
    if (printed && inst.colorPrinting == 0) inst.registrationAdjust = 0;
    return true;
}

}  // namespace rasterout::printer
