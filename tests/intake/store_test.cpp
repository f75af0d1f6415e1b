// Storing raster line sets into the rings: per-mode storing cases, pass-key
// offsets, refused sets and the passes run over blank stretches.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "core/alloc.h"
#include "core/instance.h"
#include "core/random.h"
#include "core/ring.h"
#include "core/status.h"
#include "intake/store.h"
#include "mode/rings.h"

using namespace rasterout;

namespace {

using Bytes = std::vector<uint8_t>;

// What the intake reads of a print mode's configuration.
struct ModeSetup {
    int32_t printMode;
    int32_t qualityClass;
    int32_t mediaClass;
    int16_t bits012, bits3, bits456;  // input bits per pixel by plane group
    int16_t passCount;
    int16_t lead012;                  // ring lead lines of planes 0..2
    bool masked012;                   // maskedPlane of planes 0..2 and 4..6
    bool masked3;                     // maskedPlane of plane 3 and entry 7
};

const ModeSetup kMode0 = {0, 0, 0, 1, 1, 0, 1, 192, false, false};
const ModeSetup kMode1 = {1, 1, 0, 1, 1, 0, 1, 192, false, false};
const ModeSetup kMode2 = {2, 2, 0, 2, 1, 0, 2, 192, false, true};
const ModeSetup kMode3 = {3, 1, 1, 2, 1, 0, 2, 192, false, false};
const ModeSetup kMode10 = {10, 4, 6, 0, 0, 2, 16, 0, false, false};
const ModeSetup kMode16 = {16, 2, 4, 4, 0, 0, 6, 0, true, false};
const ModeSetup kMode17 = {17, 1, 0, 1, 0, 0, 1, 0, false, false};

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { inst.reset(new OutputInstance()); }
    void TearDown() override { ReleaseRings(*inst); }

    void Configure(const ModeSetup& m) {
        OutputInstance& i = *inst;
        i.printMode = m.printMode;
        i.qualityClass = m.qualityClass;
        i.mediaClass = m.mediaClass;
        i.passCount = m.passCount;
        i.doubleFeedUnits = m.printMode == 10 ? 1 : 0;
        i.splitPlaneMode = m.printMode == 16 ? 1 : 0;
        for (int p = 0; p < kPlaneCount; ++p) {
            const int16_t bits = p < 3 ? m.bits012 : (p == 3 ? m.bits3 : m.bits456);
            i.inputBitsPerPixel[p] = bits;
            i.storedBitsPerPixel[p] = (m.printMode == 16 && p > 3) ? 4 : bits;
            i.ringLeadLines[p] = p < 3 ? m.lead012 : 0;
            i.maskedPlane[p] = (p == 3 ? m.masked3 : m.masked012) ? 1 : 0;
            i.expanderCode[p] = (p < 3 && m.printMode == 16) ? 4 : 0;
        }
        i.maskedPlane[7] = m.masked3 ? 1 : 0;
        ASSERT_EQ(AllocateRings(i), kStatusOk);
        i.randomSeed = 1;
        i.passInterval = 10000;  // no pass falls due unless a test asks for it
    }

    // Line record and stored bytes of ring line `line` of plane p.
    LineRecord& Record(int plane, int64_t line) { return LineRecordAt(*inst, plane, line); }
    std::vector<uint8_t> Stored(int plane, int64_t line, int n) {
        const uint8_t* data = SlotData(*inst, plane, RingSlot(*inst, plane, line));
        return std::vector<uint8_t>(data, data + n);
    }

    static PlaneRaster Entry(const std::vector<uint8_t>& pixels, int16_t lineWidth, int16_t leftSkip = 0,
                             int16_t rightSkip = 0) {
        return PlaneRaster{pixels.data(), lineWidth, leftSkip, rightSkip, {0, 0}};
    }

    std::unique_ptr<OutputInstance> inst;
};

// --- Storing cases -------------------------------------------------------

struct DoublingCase {
    const char* name;
    ModeSetup mode;
    Bytes plane0, plane3;  // caller lines, 1 bit per pixel
    Bytes plane0Upper, plane0Lower;
    int16_t plane0First;
    Bytes plane3Upper, plane3Lower;
    int16_t plane3First;
};

const DoublingCase kDoublingCases[] = {
    // Quality class 0: plane 3's even pixels on the first ring line and the
    // odd ones on the second; every other plane duplicated.
    {"QualityClass0", kMode0, {0x00, 0xFF, 0x81}, {0x00, 0xFF}, {0xFF, 0x81}, {0xFF, 0x81}, 1, {0xAA}, {0x55}, 1},
    // Quality class 1 on media class 0: every bit doubled; plane 3 keeps the
    // first bit of each pair above and the second below, the other planes
    // become 2 x 2 blocks.
    {"QualityClass1", kMode1, {0x00, 0x80}, {0x00, 0x80}, {0xC0, 0x00}, {0xC0, 0x00}, 2, {0x80, 0x00}, {0x40, 0x00}, 2},
};

class StoreDoubling : public StoreTest, public ::testing::WithParamInterface<DoublingCase> {};

TEST_P(StoreDoubling, FillsTwoRingLines) {
    const DoublingCase& c = GetParam();
    Configure(c.mode);
    const Bytes blank;
    PlaneRasterSet set{};
    set.lineNumber = 5;  // ring line 10
    set.planes[0] = Entry(c.plane0, static_cast<int16_t>(8 * c.plane0.size()));
    set.planes[1] = Entry(blank, 8);   // no data
    set.planes[1].pixels = nullptr;
    set.planes[2] = Entry(c.plane0, 8, 8);  // leftSkip = lineWidth: no data
    set.planes[3] = Entry(c.plane3, static_cast<int16_t>(8 * c.plane3.size()));
    ASSERT_EQ(StoreRasterLines(*inst, &set, 2), kStatusOk);

    EXPECT_EQ(inst->currentLine, 10);
    EXPECT_EQ(inst->lastDataLine, 10);
    EXPECT_EQ(inst->lineStoredThisCall, 1);
    const int n0 = static_cast<int>(c.plane0Upper.size());
    const int n3 = static_cast<int>(c.plane3Upper.size());
    for (int64_t line : {int64_t{202}, int64_t{203}}) {  // plane 0 leads by 192 ring lines
        EXPECT_EQ(Record(0, line).firstByte, c.plane0First);
        EXPECT_EQ(Record(0, line).byteCount, n0);
        EXPECT_EQ(Record(0, line).keyOffset, 0);
        EXPECT_EQ(Stored(0, line, n0), line == 202 ? c.plane0Upper : c.plane0Lower) << line;
        EXPECT_EQ(Record(1, line).byteCount, 0);
        EXPECT_EQ(Record(2, line).byteCount, 0);
    }
    for (int64_t line : {int64_t{10}, int64_t{11}}) {
        EXPECT_EQ(Record(3, line).firstByte, c.plane3First);
        EXPECT_EQ(Record(3, line).byteCount, n3);
        EXPECT_EQ(Stored(3, line, n3), line == 10 ? c.plane3Upper : c.plane3Lower) << line;
    }
    EXPECT_EQ(Record(3, 12).byteCount, 0);
    EXPECT_EQ(inst->randomSeed, 1) << "one pass per cycle draws no key offsets";
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreDoubling, ::testing::ValuesIn(kDoublingCases),
                         [](const ::testing::TestParamInfo<DoublingCase>& info) { return info.param.name; });

TEST_F(StoreTest, KeyOffsetsDrawnInPlaneOrderExceptForMaskedPlanes) {
    Configure(kMode2);
    inst->ringLeadLines[3] = -5;  // plane 3 registered 5 lines higher
    Record(3, -2).keyOffset = 777;
    const Bytes p0 = {0x00, 0x3C, 0x40}, p2 = {0xC0}, p3 = {0x81};
    PlaneRasterSet set{};
    set.lineNumber = 3;
    set.planes[0] = Entry(p0, 12);
    set.planes[1] = Entry(p0, 12, 12);
    set.planes[2] = Entry(p2, 4);
    set.planes[3] = Entry(p3, 8);
    ASSERT_EQ(StoreRasterLines(*inst, &set, 1), kStatusOk);

    // Draws 41 and 18467 divided by 7.
    EXPECT_EQ(Record(0, 195).keyOffset, 5);
    EXPECT_EQ(Record(2, 195).keyOffset, 2638);
    EXPECT_EQ(Record(3, -2).keyOffset, 777) << "a masked plane keeps its slot's offset";
    EXPECT_EQ(RingSlot(*inst, 3, -2), 510);
    int32_t seed = 1;
    NextRandom(seed);
    NextRandom(seed);
    EXPECT_EQ(inst->randomSeed, seed);

    // Stored unchanged from the first inked byte.
    EXPECT_EQ(Record(0, 195).firstByte, 1);
    EXPECT_EQ(Record(0, 195).byteCount, 2);
    EXPECT_EQ(Stored(0, 195, 2), Bytes({0x3C, 0x40}));
    EXPECT_EQ(Stored(3, -2, 1), Bytes({0x81}));
    EXPECT_EQ(Record(3, -1).byteCount, 0) << "no vertical doubling in this mode";
}

TEST_F(StoreTest, SplitPlanesFillPlanePlusFour) {
    const Bytes levels = {0x35};
    for (bool masked : {true, false}) {
        SCOPED_TRACE(masked ? "masked" : "not masked");
        ModeSetup mode = kMode16;
        mode.masked012 = masked;
        Configure(mode);
        Record(0, 4).keyOffset = 99;
        Record(4, 4).keyOffset = 99;
        PlaneRasterSet set{};
        set.lineNumber = 4;
        set.planes[0] = Entry(levels, 2);
        set.planes[1] = Entry(levels, 2);
        ASSERT_EQ(StoreRasterLines(*inst, &set, 1), kStatusOk);

        for (int p : {0, 1, 4, 5}) {
            EXPECT_EQ(Record(p, 4).firstByte, 0) << p;
            EXPECT_EQ(Record(p, 4).byteCount, 1) << p;
            EXPECT_EQ(Record(p, 5).byteCount, 0) << p;
        }
        if (masked) {
            // The first two draws expand plane 0; plane 1 takes the next two.
            EXPECT_EQ(Stored(0, 4, 1), Bytes({0x8A}));
            EXPECT_EQ(Stored(4, 4, 1), Bytes({0x84}));
            EXPECT_EQ(Record(0, 4).keyOffset, 99);
            EXPECT_EQ(Record(4, 4).keyOffset, 99);
            // 6334 and 26500: variants 0 and 2.
            EXPECT_EQ(Stored(1, 4, 1), Bytes({0x86}));
            EXPECT_EQ(Stored(5, 4, 1), Bytes({0x82}));
        } else {
            for (int p : {0, 1, 4, 5}) EXPECT_EQ(Stored(p, 4, 1), levels) << p;
            EXPECT_EQ(Record(0, 4).keyOffset, 5);
            EXPECT_EQ(Record(4, 4).keyOffset, 5);
            EXPECT_EQ(Record(1, 4).keyOffset, 2638);
            EXPECT_EQ(Record(5, 4).keyOffset, 2638);
        }
        ReleaseRings(*inst);
        inst.reset(new OutputInstance());
    }
}

TEST_F(StoreTest, DoubledFeedUnitsRoundTheSpanWithinTheLine) {
    Configure(kMode10);
    const struct {
        Bytes pixels;
        int16_t lineWidth, leftSkip, rightSkip;
        int16_t firstByte;  // -1: nothing stored
        uint8_t stored;
    } cases[] = {
        // leftSkip 5 is searched from pixel 4.
        {{0x00, 0xC0, 0x00}, 12, 5, 0, 1, 0xC0},
        // A count of 7 becomes 8: pixel 11 is searched.
        {{0x00, 0x00, 0x03}, 12, 4, 1, 2, 0x03},
        // ... but never past the caller's line: pixel 11 of an 11-pixel line
        // is not part of it.
        {{0x00, 0x00, 0x03}, 11, 4, 0, -1, 0},
    };
    int32_t lineNumber = 0;
    for (const auto& c : cases) {
        PlaneRasterSet set{};
        set.lineNumber = ++lineNumber;
        set.planes[0] = Entry(c.pixels, c.lineWidth, c.leftSkip, c.rightSkip);  // plane 4: first used plane
        ASSERT_EQ(StoreRasterLines(*inst, &set, 1), kStatusOk);
        const LineRecord& r = Record(4, lineNumber);
        if (c.firstByte < 0) {
            EXPECT_EQ(r.byteCount, 0) << lineNumber;
            EXPECT_EQ(inst->lineStoredThisCall, 0);
            continue;
        }
        EXPECT_EQ(r.firstByte, c.firstByte) << lineNumber;
        EXPECT_EQ(r.byteCount, 1) << lineNumber;
        EXPECT_EQ(Stored(4, lineNumber, 1), Bytes({c.stored})) << lineNumber;
    }
}

// --- Page start and blank lines -----------------------------------------

TEST_F(StoreTest, BlankSetsStoreNothingAndTheFirstInkedLineStartsThePage) {
    Configure(kMode3);
    inst->pageHeaderPending = 1;
    inst->bandHeight = 192;
    inst->lastNozzle = 191;
    inst->feedSequence[0] = inst->offsetSequence[0] = 192;
    inst->feedSequence[1] = inst->offsetSequence[1] = 192;
    const Bytes blank = {0x00, 0x00}, inked = {0x00, 0x0C};
    PlaneRasterSet set{};
    set.lineNumber = 7;
    set.planes[0] = Entry(blank, 8);
    set.planes[3] = Entry(blank, 16);
    ASSERT_EQ(StoreRasterLines(*inst, &set, 1), kStatusOk);
    EXPECT_EQ(inst->lineStoredThisCall, 0);
    EXPECT_EQ(inst->pageHeaderPending, 1);
    EXPECT_EQ(Record(0, 7 + 192).byteCount, 0);
    EXPECT_EQ(Record(3, 7).byteCount, 0);

    set.lineNumber = 9;
    set.planes[3] = Entry(inked, 16);
    ASSERT_EQ(StoreRasterLines(*inst, &set, 1), kStatusOk);
    EXPECT_EQ(inst->pageHeaderPending, 0);
    EXPECT_EQ(inst->lastDataLine, 9);
    EXPECT_EQ(inst->edgePhasePasses, 0) << "the page start leaves no gap to catch up";
    EXPECT_EQ(Record(3, 9).firstByte, 1);
    EXPECT_EQ(Stored(3, 9, 1), Bytes({0x0C}));
}

// --- Refused sets ---------------------------------------------------------

struct RefusalCase {
    const char* name;
    int32_t lineNumber;
    bool laterPlane;  // the bad entry is plane 3's, after a good plane 0
    int16_t lineWidth, leftSkip, rightSkip;
    int inkedBytes;   // 2-bit pixels 0xFF from byte 0 (0: one pixel at inkPixel)
    int32_t inkPixel;
    uint16_t status;
};

const RefusalCase kRefusalCases[] = {
    {"NegativeLineNumber", -1, false, 8, 0, 0, 2, 0, kStatusBadRaster},
    {"LineNumberTooLarge", (1 << 27) + 1, false, 8, 0, 0, 2, 0, kStatusBadRaster},
    {"LargestLineNumber", 1 << 27, false, 8, 0, 0, 2, 0, kStatusOk},
    // A negative width whose pixel count wraps round to 1 in 16 bits.
    {"NegativeLineWidth", 3, true, -32768, 0, 32767, 2, 0, kStatusBadRaster},
    {"NegativeRightSkip", 3, true, 8, 0, -1, 2, 0, kStatusBadRaster},
    {"NegativeLeftSkip", 3, true, 8, -1, 0, 2, 0, kStatusBadRaster},
    {"NegativePixelCount", 3, true, 8, 10, 0, 2, 0, kStatusBadRaster},
    // A plane-0 line of 2-bit pixels fills at most its 1536-byte slot.
    {"FillsItsSlot", 3, false, 6144, 0, 0, 1536, 0, kStatusOk},
    {"LongerThanItsSlot", 3, false, 6148, 0, 0, 1537, 0, kStatusBadRaster},
    // Four dots per byte: ink at pixel 14999 ends at dot 15000, at pixel
    // 15000 past it.
    {"EndsAtDot15000", 3, false, 15004, 0, 0, 0, 14999, kStatusOk},
    {"EndsPastDot15000", 3, false, 15004, 0, 0, 0, 15000, kStatusBadRaster},
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const DoublingCase& c, std::ostream* os) { *os << c.name; }

class StoreRefusal : public StoreTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(StoreRefusal, RefusedSetChangesNothing) {
    const RefusalCase& c = GetParam();
    Configure(kMode3);
    inst->pageHeaderPending = 1;
    inst->currentLine = 1;
    inst->lastDataLine = 1;
    inst->linesSincePass = 2;
    inst->lineStoredThisCall = 1;

    Bytes bad(static_cast<size_t>((c.lineWidth > 0 ? c.lineWidth : 8) + 3) / 4, 0x00);
    for (int i = 0; i < c.inkedBytes; ++i) bad[i] = 0xFF;
    if (c.inkedBytes == 0) bad[c.inkPixel / 4] = static_cast<uint8_t>(0xC0 >> (2 * (c.inkPixel % 4)));
    const Bytes good = {0x40};
    PlaneRasterSet set{};
    set.lineNumber = c.lineNumber;
    set.planes[0] = Entry(c.laterPlane ? good : bad, c.laterPlane ? 4 : c.lineWidth,
                          c.laterPlane ? 0 : c.leftSkip, c.laterPlane ? 0 : c.rightSkip);
    if (c.laterPlane) set.planes[3] = Entry(bad, c.lineWidth, c.leftSkip, c.rightSkip);

    if (c.status == kStatusOk) {
        EXPECT_EQ(StoreRasterLines(*inst, &set, 1), kStatusOk);
        EXPECT_NE(Record(0, int64_t{c.lineNumber} + 192).byteCount, 0);
        return;
    }
    // Everything the call could touch: the instance and plane 0's and 3's rings.
    std::vector<uint8_t> before(sizeof(OutputInstance));
    std::memcpy(before.data(), inst.get(), sizeof(OutputInstance));
    EXPECT_EQ(StoreRasterLines(*inst, &set, 1), c.status);
    EXPECT_EQ(std::memcmp(before.data(), inst.get(), sizeof(OutputInstance)), 0) << "instance changed";
    for (int p : {0, 3}) {
        for (int32_t slot = 0; slot < inst->ringLines[p]; ++slot) {
            const uint8_t* data = SlotData(*inst, p, slot);
            for (int j = 0; j < inst->ringLineBytes[p]; ++j) ASSERT_EQ(data[j], 0) << p << " " << slot;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreRefusal, ::testing::ValuesIn(kRefusalCases),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(StoreTest, DoubledLineNeedsTwoSpareBytesInItsSlot) {
    // A 1-bit plane's slot holds 768 bytes. Doubling a line of 1 + count
    // bytes writes 2 x (count + 2): 383 bytes fit, 384 do not.
    Configure(kMode1);
    for (int bytes : {383, 384}) {
        const Bytes line(static_cast<size_t>(bytes), 0xFF);
        PlaneRasterSet set{};
        set.lineNumber = bytes;
        set.planes[0] = Entry(line, static_cast<int16_t>(8 * bytes));
        const uint16_t status = StoreRasterLines(*inst, &set, 2);
        EXPECT_EQ(status, bytes == 383 ? kStatusOk : kStatusBadRaster) << bytes;
        EXPECT_EQ(Record(0, 2 * bytes + 192).byteCount, bytes == 383 ? 766 : 0) << bytes;
    }
}

TEST_F(StoreTest, WorkBufferFailureChangesNothing) {
    Configure(kMode16);
    const Bytes levels = {0x35, 0x00, 0x12};
    PlaneRasterSet set{};
    set.lineNumber = 2;
    set.planes[0] = Entry(levels, 6);
    set.planes[2] = Entry(levels, 6);
    std::vector<uint8_t> before(sizeof(OutputInstance));
    std::memcpy(before.data(), inst.get(), sizeof(OutputInstance));
    const int64_t live = alloc_hook::LiveBlocks();
    alloc_hook::FailNth(1);
    EXPECT_EQ(StoreRasterLines(*inst, &set, 1), kStatusNoMemory);
    alloc_hook::Reset();
    EXPECT_EQ(std::memcmp(before.data(), inst.get(), sizeof(OutputInstance)), 0);
    EXPECT_EQ(Stored(0, 2, 3), Bytes(3, 0x00));

    EXPECT_EQ(StoreRasterLines(*inst, &set, 1), kStatusOk);
    EXPECT_EQ(alloc_hook::LiveBlocks(), live) << "the work buffer is released";
    EXPECT_EQ(Record(2, 2).byteCount, 3);
}

// --- Passes over blank stretches ----------------------------------------

TEST_F(StoreTest, GapRunsThePassesThatFellDue) {
    // Lines 10 and 400 with an interval of 100 that stays: n = 390 - 1 + 0
    // = 389, three passes (each only feeds: nothing lies under the nozzles),
    // 89 lines left.
    Configure(kMode3);
    inst->bandHeight = 192;
    inst->lastNozzle = 191;
    inst->headLine = 5000;
    for (int k = 0; k < 2; ++k) inst->feedSequence[k] = inst->offsetSequence[k] = 200;
    inst->passInterval = 100;
    inst->lastDataLine = 10;  // the previous call's inked line
    inst->linesSincePass = 0;
    const Bytes inked = {0x30};
    PlaneRasterSet set{};
    set.planes[0] = Entry(inked, 4);
    set.lineNumber = 400;
    ASSERT_EQ(StoreRasterLines(*inst, &set, 1), kStatusOk);
    EXPECT_EQ(inst->edgePhasePasses, 3);
    EXPECT_EQ(inst->pendingFeed, 600);
    EXPECT_EQ(inst->headLine, 5300);
    EXPECT_EQ(inst->linesSincePass, 89);
    EXPECT_EQ(inst->lastDataLine, 400);
    EXPECT_EQ(inst->callStatus, kStatusOk);
    EXPECT_EQ(Record(0, 592).byteCount, 1);
}

TEST_F(StoreTest, LongGapRunsAllItsPasses) {
    // 40000 blank ring lines: more than 16 bits of gap.
    Configure(kMode3);
    inst->bandHeight = 192;
    inst->lastNozzle = 191;
    inst->headLine = 100000;
    for (int k = 0; k < 2; ++k) inst->feedSequence[k] = inst->offsetSequence[k] = 2000;
    inst->passInterval = 1000;
    const Bytes inked = {0x30};
    PlaneRasterSet set{};
    set.planes[0] = Entry(inked, 4);
    set.lineNumber = 40001;
    ASSERT_EQ(StoreRasterLines(*inst, &set, 1), kStatusOk);
    // n = 40001 - 1 = 40000: 40 passes, nothing left.
    EXPECT_EQ(inst->edgePhasePasses, 40);
    EXPECT_EQ(inst->linesSincePass, 0);
}

TEST_F(StoreTest, FixedBandGapWithZeroIntervalEnds) {
    // A borderless page of a fixed-band mode whose first line started the
    // top zone has an interval of 0; each catch-up pass then covers its
    // band of 192 lines. Lines 0 and 500 (ring lines 0 and 1000): n = 998,
    // passes at 998, 806, 614, 422, 230, 38.
    Configure(kMode17);
    inst->bandHeight = 192;
    inst->lastNozzle = 191;
    inst->headLine = 100000;
    inst->passInterval = 0;
    const Bytes inked = {0x01};
    PlaneRasterSet set{};
    set.planes[0] = Entry(inked, 8);
    set.lineNumber = 500;
    ASSERT_EQ(StoreRasterLines(*inst, &set, 2), kStatusOk);
    EXPECT_EQ(inst->edgePhasePasses, 6);
    EXPECT_EQ(inst->pendingFeed, 6 * 384);
    EXPECT_EQ(inst->linesSincePass, 38 - 192);
}

}  // namespace
