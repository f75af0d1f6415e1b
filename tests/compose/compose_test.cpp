// Composition of whole passes from the rings: targets by plane and line
// parity, kind-3 passes, masked planes, release of final lines, failures.
#include <gtest/gtest.h>

#include <vector>

#include "compose/compose.h"
#include "compose_fixture.h"
#include "core/alloc.h"
#include "core/kept_blocks.h"
#include "core/ring.h"
#include "core/status.h"
#include "tables/mask_tables.h"

using namespace rasterout;
using composetest::NewInstance;
using composetest::NewPass;

namespace {

constexpr int kRingLines = 64;
constexpr int kRingLineBytes = 32;

// An instance with rings for the planes the test asks for and a pass whose
// buffers are plain vectors of the nominal width.
struct Bench {
    std::unique_ptr<OutputInstance> inst = NewInstance();
    std::unique_ptr<PassDescriptor> pass = NewPass();
    std::vector<uint8_t> rings[kPlaneCount];
    std::vector<uint8_t> entries[kPlaneEntryCount];
    PassBufferSet buffers{};

    explicit Bench(int16_t bandHeight) {
        inst->bandHeight = bandHeight;
        pass->bandHeight = bandHeight;
        pass->passKind = 4;
        pass->firstLine = 0;
        pass->lastLine = static_cast<int16_t>(bandHeight - 1);
        pass->rightDot = 256;
        buffers.columnGroups = 360;
    }

    void UseRing(int plane, int16_t bits) {
        inst->storedBitsPerPixel[plane] = bits;
        inst->inputBitsPerPixel[plane] = bits;
        inst->ringLines[plane] = kRingLines;
        inst->ringLineBytes[plane] = kRingLineBytes;
        rings[plane].assign(kRingLines * kRingLineBytes, 0);
        for (int g = 0; g < kRingLines / 8; ++g) inst->ringGroups[plane][g].buffer = rings[plane].data() + g * 8 * kRingLineBytes;
    }

    void UseEntry(int entry) {
        const size_t size = static_cast<size_t>(2) * pass->bandHeight * 360 / (entry == 3 || entry == 7 ? 2 : 1);
        entries[entry].assign(size, 0);
        buffers.entries[entry].data = entries[entry].data();
    }

    void Store(int plane, int32_t ringLine, int16_t firstByte, std::vector<uint8_t> bytes, int16_t keyOffset = 0) {
        const int32_t slot = RingSlot(*inst, plane, ringLine);
        SlotRecord(*inst, plane, slot) = LineRecord{static_cast<int16_t>(bytes.size()), firstByte, keyOffset, 0};
        std::copy(bytes.begin(), bytes.end(), SlotData(*inst, plane, slot));
    }

    int16_t Stored(int plane, int32_t ringLine) { return LineRecordAt(*inst, plane, ringLine).byteCount; }

    uint16_t Compose() { return ComposePass(*inst, *pass, buffers); }
};

// Every byte of an entry: the listed ones as given, all others zero.
void ExpectEntry(const std::vector<uint8_t>& entry, const std::vector<std::pair<int, uint8_t>>& writes,
                 const char* name) {
    std::vector<uint8_t> expected(entry.size(), 0);
    for (const auto& w : writes) expected[w.first] = w.second;
    for (size_t i = 0; i < entry.size(); ++i) ASSERT_EQ(entry[i], expected[i]) << name << " byte " << i;
}

}  // namespace

TEST(ComposePass, PlaneThreeSplitsByLineParity) {
    // One pass of a single-pass mode: every dot prints, every line is final.
    Bench b(8);
    b.inst->printMode = 12;
    b.inst->passCount = 1;
    b.UseRing(3, 1);
    b.UseRing(0, 1);
    b.UseEntry(3);
    b.UseEntry(7);
    b.UseEntry(0);
    b.pass->headLine = 10;
    b.pass->planeActive[3] = 1;
    b.pass->planeActive[0] = 1;
    b.Store(3, 10, 0, {0x80});  // j = 0
    b.Store(3, 11, 0, {0x40});  // j = 1
    b.Store(3, 12, 2, {0x20});  // j = 2, column group 1
    b.Store(3, 15, 0, {0x01});  // j = 5
    b.Store(0, 13, 0, {0x00, 0x00});  // a plane with only zero bytes

    EXPECT_EQ(b.Compose(), kStatusOk);
    // Halves of 8 bytes per column group: line n at 2 * (n / 2).
    ExpectEntry(b.entries[3], {{0, 0x80}, {8 + 2, 0x20}}, "entry 3");
    ExpectEntry(b.entries[7], {{0, 0x40}, {4, 0x01}}, "entry 7");
    ExpectEntry(b.entries[0], {}, "entry 0");
    EXPECT_EQ(b.pass->planeActive[3], 1);
    EXPECT_EQ(b.pass->planeActive[0], 0);
    EXPECT_EQ(b.pass->colourHasDots, 0);
    for (int line : {10, 11, 12, 13, 15}) EXPECT_EQ(b.Stored(line == 13 ? 0 : 3, line), 0) << line;
}

TEST(ComposePass, KindThreePassPrintsPlanesZeroToTwoAsFourToSix) {
    Bench b(8);
    b.inst->printMode = 4;
    b.inst->passCount = 8;
    for (int i = 0; i < 8; ++i) b.inst->offsetSequence[i] = b.inst->feedSequence[i] = i % 2 == 0 ? 96 : 0;
    b.UseRing(0, 4);
    b.UseRing(3, 1);
    b.UseEntry(0);
    b.UseEntry(3);
    b.UseEntry(4);
    b.UseEntry(7);
    b.pass->passKind = 3;
    b.pass->passPhase = 1;  // level tables of phase 0: level 1 prints keys = 0 mod 4
    b.inst->passPhase = 1;
    b.pass->headLine = 10;
    b.pass->maskEnable = 1;
    b.pass->planeActive[4] = 1;
    b.pass->planeActive[3] = 1;
    b.Store(0, 10, 0, {0x10, 0x10}, 0);  // keys 0 and 46: only the first prints
    b.Store(3, 10, 0, {0xFF});

    EXPECT_EQ(b.Compose(), kStatusOk);
    ExpectEntry(b.entries[4], {{0, 0x80}}, "entry 4");
    ExpectEntry(b.entries[0], {}, "entry 0");
    ExpectEntry(b.entries[3], {}, "entry 3");
    EXPECT_EQ(b.pass->planeActive[4], 1);
    EXPECT_EQ(b.pass->colourHasDots, 1);
    EXPECT_EQ(b.Stored(0, 10), 0);  // offset 96 / 2 = 48 lines are final
    EXPECT_EQ(b.Stored(3, 10), 1);  // plane 3 is not part of a kind-3 pass
}

namespace {

// Print mode 2's 192-line pass: plane 3 masked, composed into scratch halves
// and packed through its pass mask.
Bench MaskedPlaneThree() {
    Bench b(192);
    b.inst->printMode = 2;
    b.inst->passCount = 2;
    b.inst->feedSequence[0] = b.inst->feedSequence[1] = 192;
    b.inst->offsetSequence[0] = b.inst->offsetSequence[1] = 192;
    b.inst->maskedPlane[3] = b.inst->maskedPlane[7] = 1;
    b.UseRing(3, 1);
    b.UseEntry(3);
    b.UseEntry(7);
    b.pass->headLine = 10;
    b.pass->maskEnable = 1;
    b.pass->planeActive[3] = 1;
    b.Store(3, 10, 0, {0xFF, 0xFF});  // j = 0
    return b;
}

}  // namespace

TEST(ComposePass, MaskedPlaneIsPackedThroughItsMask) {
    const int64_t live = alloc_hook::LiveBlocks();
    Bench b = MaskedPlaneThree();
    EXPECT_EQ(b.Compose(), kStatusOk);
    EXPECT_EQ(b.inst->bandBytes, 768);
    // The mask starts with plane 3's row 1 (plane 0's row 3): E1 3A 75 8A.
    ASSERT_NE(b.inst->passMaskBuffers[3], nullptr);
    EXPECT_EQ(b.inst->passMaskBuffers[3][0], passMaskPatterns[0][3][0]);
    EXPECT_EQ(b.inst->passMaskBuffers[3][0], 0xE1);
    // Source FF FF 00 00 under mask E1 3A 75 8A: the 8 bits of bytes 3 and 2
    // are 0, the 8 of bytes 1 and 0 are 1: 00 FF, stored FF 00.
    ExpectEntry(b.entries[3], {{0, 0xFF}}, "entry 3");
    ExpectEntry(b.entries[7], {}, "entry 7");
    EXPECT_EQ(b.pass->planeActive[3], 1);
    EXPECT_EQ(b.Stored(3, 10), 0);
    // The mask buffer until the pass loop releases it, and the two scratch
    // halves the instance keeps for the next pass until the page ends.
    EXPECT_EQ(alloc_hook::LiveBlocks(), live + 3);
    ReleasePassMaskBuffers(*b.inst);
    EXPECT_EQ(b.inst->passMaskBuffers[3], nullptr);
    ReleaseKeptBlocks(*b.inst);
    EXPECT_EQ(alloc_hook::LiveBlocks(), live);
}

TEST(ComposePass, MissingMaskBufferComposesNothing) {
    const int64_t live = alloc_hook::LiveBlocks();
    Bench b = MaskedPlaneThree();
    alloc_hook::Reset();
    alloc_hook::FailNth(1);
    EXPECT_EQ(b.Compose(), kStatusNoMemory);
    alloc_hook::Reset();
    EXPECT_EQ(b.inst->passMaskBuffers[3], nullptr);
    ExpectEntry(b.entries[3], {}, "entry 3");
    EXPECT_EQ(b.Stored(3, 10), 2);  // nothing released either
    EXPECT_EQ(alloc_hook::LiveBlocks(), live);
}

TEST(ComposePass, MissingScratchEndsTheCompositionAndIsReported) {
    const int64_t live = alloc_hook::LiveBlocks();
    Bench b = MaskedPlaneThree();
    alloc_hook::Reset();
    alloc_hook::FailNth(3);  // mask buffer, even half, odd half
    EXPECT_EQ(b.Compose(), kStatusOk);
    alloc_hook::Reset();
    EXPECT_EQ(b.inst->callStatus, kStatusNoMemory);
    ExpectEntry(b.entries[3], {}, "entry 3");
    EXPECT_EQ(alloc_hook::LiveBlocks(), live + 1);  // only the mask buffer
    ReleasePassMaskBuffers(*b.inst);
    EXPECT_EQ(alloc_hook::LiveBlocks(), live);
}

TEST(ComposePass, ReleasesTheLinesNoLaterPassPrints) {
    // Four passes, next offset 6: lines 0..2 of the pass are final.
    {
        Bench b(8);
        b.inst->printMode = 13;
        b.inst->passCount = 4;
        b.inst->offsetSequence[1] = 6;
        b.UseRing(3, 1);
        b.UseEntry(3);
        b.UseEntry(7);
        b.pass->headLine = 20;
        b.pass->planeActive[3] = 1;
        for (int j = 0; j < 6; ++j) b.Store(3, 20 + j, 0, {0x80});
        b.Compose();
        for (int j = 0; j < 6; ++j) EXPECT_EQ(b.Stored(3, 20 + j), j < 3 ? 0 : 1) << j;
    }
    // Doubled feed units: pass line j is ring line 2j; release count 5
    // releases lines 0..1 with their odd neighbours, and line 2 (2 * 2 + 1 =
    // 5) with the line before it.
    {
        Bench b(8);
        b.inst->printMode = 10;
        b.inst->passCount = 16;
        b.inst->doubleFeedUnits = 1;
        b.inst->offsetSequence[1] = 10;
        b.UseRing(4, 2);
        b.UseEntry(4);
        b.pass->headLine = 20;
        b.pass->lastLine = 3;
        b.pass->planeActive[4] = 1;
        for (int r = 0; r < 8; ++r) b.Store(4, 20 + r, 0, {0x40});
        b.Compose();
        for (int r = 0; r < 8; ++r) EXPECT_EQ(b.Stored(4, 20 + r), r <= 4 ? 0 : 1) << r;
    }
}

TEST(ComposePass, LinesAbovePassLineZeroAreReleasedNotPlaced) {
    // A pass narrowed at the bottom edge starts at pass line -2.
    Bench b(8);
    b.inst->printMode = 12;
    b.inst->passCount = 1;
    b.UseRing(0, 1);
    b.UseEntry(0);
    b.pass->headLine = 10;
    b.pass->firstLine = -2;
    b.pass->lastLine = 1;
    b.pass->planeActive[0] = 1;
    b.Store(0, 8, 0, {0xF0});
    b.Store(0, 9, 0, {0x0F});
    b.Store(0, 10, 0, {0x81});
    b.Compose();
    ExpectEntry(b.entries[0], {{0, 0x81}}, "entry 0");
    for (int line : {8, 9, 10}) EXPECT_EQ(b.Stored(0, line), 0) << line;
}

TEST(ComposePass, RegistrationAdjustShiftsOnlyTheSkipTest) {
    for (int16_t adjust : {0, 5}) {
        Bench b(8);
        b.inst->printMode = 12;
        b.inst->passCount = 1;
        b.inst->registrationAdjust = adjust;
        b.UseRing(0, 1);
        b.UseEntry(0);
        b.pass->headLine = -3;
        b.pass->lastLine = 0;
        b.pass->planeActive[0] = 1;
        b.Store(0, -3, 0, {0x81});  // ring line -3: the ring's last slots
        b.Compose();
        ExpectEntry(b.entries[0], adjust > 0 ? std::vector<std::pair<int, uint8_t>>{{0, 0x81}}
                                             : std::vector<std::pair<int, uint8_t>>{},
                    adjust > 0 ? "adjusted" : "not adjusted");
    }
}

TEST(ComposePass, PassStateBeforeThePlanes) {
    // No plane takes part: only the per-pass steps run.
    struct Case {
        const char* name;
        int16_t doubled;
        int16_t passPhase;
        bool bottomFeed;
        int16_t passDensityCheck;
        uint32_t levelTableSelect;
        int16_t maskShift;
        int32_t columnCount;
    };
    const Case cases[] = {
        {"split table of phase 0", 1, 0, false, 0, 2, 0, 5},
        {"split table of phase 4", 1, 4, false, 0, 3, 0, 5},
        {"split table of phase 14", 1, 14, false, 0, 1, 0, 5},
        {"phase 15 uses split table 0", 1, 15, false, 0, 0, 0, 5},
        // In the bottom phases the mask moves by 2 * (64 / 2 - 32 / 2).
        {"bottom feed moves the mask", 0, 1, true, 0, 9, 32, 5},
        {"density check clears the column counts", 0, 1, false, 1, 9, 0, 0},
    };
    for (const Case& c : cases) {
        Bench b(8);
        b.inst->printMode = c.doubled ? 10 : 16;
        b.inst->passCount = c.doubled ? 16 : 6;
        b.inst->doubleFeedUnits = c.doubled;
        b.inst->passDensityCheck = c.passDensityCheck;
        for (int i = 0; i < 16; ++i) b.inst->feedSequence[i] = 64;
        b.inst->edgeOffsetSequenceBottomA[1] = 32;
        b.inst->currentFeedSequence = c.bottomFeed ? b.inst->edgeFeedSequenceBottomA : b.inst->feedSequence;
        b.inst->currentOffsetSequence = b.inst->edgeOffsetSequenceBottomA;
        b.inst->passPhase = c.passPhase;
        b.pass->passPhase = c.passPhase;
        b.pass->levelTableSelect = 9;
        b.inst->columnDotCounts[2][7] = 5;
        EXPECT_EQ(b.Compose(), kStatusOk) << c.name;
        EXPECT_EQ(b.pass->levelTableSelect, c.levelTableSelect) << c.name;
        EXPECT_EQ(b.inst->maskShift, c.maskShift) << c.name;
        EXPECT_EQ(b.inst->columnDotCounts[2][7], c.columnCount) << c.name;
    }
}
