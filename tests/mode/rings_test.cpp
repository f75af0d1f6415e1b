/*
 * Checks the line rings that hold raster data between input and printing: how many lines and bytes
 * each plane gets, and that no group of lines is leaked. PreparePage resolves the mode and lays
 * out the sequences and lead lines, AllocateRings sizes the planes and obtains one block per group
 * of eight lines, and ReleaseRings gives them back. The tests compare the allocation hook's live
 * block count before and after, on success, refusal, failed allocation and reuse without a
 * release.
 */
#include <gtest/gtest.h>

#include "core/alloc.h"
#include "mode/rings.h"
#include "mode/sequences.h"
#include "mode_test_support.h"

using namespace rasterout;
using namespace rasterout::modetest;

namespace {

// Resolves the page's mode and lays out sequences and lead lines, as the
// page initialisation does before the rings are sized.
void PreparePage(OutputInstance& inst, const Codes& codes, int16_t adjust) {
    // The adjustment must be in place before resolving, since some modes clear it, and
    // SetLeadLines must come last because it works from the mode, the surviving adjustment and the
    // feed sequences. A failed ASSERT here returns from this helper only, and the calling test
    // carries on.
    inst.registrationAdjust = adjust;
    ASSERT_EQ(MapAndResolve(inst, codes), 0);
    LoadFeedSequences(inst);
    SetLeadLines(inst);
}

// Counts the pointers really held and ignores ringLines, so the sizes can be checked against an
// independent figure.
int HeldGroups(const OutputInstance& inst, int plane) {
    int held = 0;
    for (const RingGroup& group : inst.ringGroups[plane]) held += group.buffer != nullptr;
    return held;
}

struct RingCase {
    const char* what;
    Codes codes;
    int16_t adjust;
    int32_t mode;
    int16_t lineBytes[7];
    int16_t lines[7];
};

// A line takes 768 bytes per stored bit, so mode 2's 2-bit planes need 1536; mode 10 doubles both
// figures, giving 3072 bytes and 384 lines. A positive adjustment lengthens planes 0..2, a
// negative one plane 3: in mode 0 an adjustment of 5 gives 192 + 454 + 5 = 651, and in mode 1 one
// of -7 gives plane 3 454 + 7 = 461. In mode 0 an even adjustment needs 320 lines where an odd one
// needs 454.
const RingCase kRingCases[] = {
    {"mode 0 odd adjustment", {0, 0, 2}, 5, 0, {768, 768, 768, 768, -1, -1, -1}, {651, 651, 651, 454, -1, -1, -1}},
    {"mode 0 even adjustment", {0, 0, 2}, 4, 0, {768, 768, 768, 768, -1, -1, -1}, {516, 516, 516, 320, -1, -1, -1}},
    {"mode 1 negative odd", {0, 1, 2}, -7, 1, {768, 768, 768, 768, -1, -1, -1}, {646, 646, 646, 461, -1, -1, -1}},
    {"mode 10 doubled", {6, 4, 2}, 0, 10, {-1, -1, -1, -1, 3072, 3072, 3072}, {-1, -1, -1, -1, 384, 384, 384}},
    {"mode 2 largest adjustment", {0, 2, 2}, 99, 2, {1536, 1536, 1536, 768, -1, -1, -1}, {803, 803, 803, 512, -1, -1, -1}},
    {"mode 2 fills the group table", {0, 2, 2}, 104, 2, {1536, 1536, 1536, 768, -1, -1, -1}, {808, 808, 808, 512, -1, -1, -1}},
    {"mode 4 family 7", {0, 3, 2}, 10, 4, {3072, 3072, 3072, 768, -1, -1, -1}, {394, 394, 394, 192, -1, -1, -1}},
    {"mode 9 clears adjustment", {4, 3, 2}, 10, 9, {-1, -1, -1, -1, 3072, 3072, 3072}, {-1, -1, -1, -1, 192, 192, 192}},
    {"mode 13 black", {1, 3, 2, 1}, 3, 13, {-1, -1, -1, 768, -1, -1, -1}, {-1, -1, -1, 320, -1, -1, -1}},
    {"mode 16 planes 4..6 stored", {4, 2, 2}, 0, 16, {3072, 3072, 3072, -1, 3072, 3072, 3072}, {192, 192, 192, -1, 192, 192, 192}},
};

TEST(AllocateRings, SizesOfEveryPlane) {
    for (const RingCase& c : kRingCases) {
        SCOPED_TRACE(c.what);
        auto inst = NewInstance();
        // Planes the mode does not store must be left unwritten, so -1 has to survive in them.
        for (int p = 0; p < 7; ++p) inst->ringLineBytes[p] = inst->ringLines[p] = -1;
        PreparePage(*inst, c.codes, c.adjust);
        ASSERT_EQ(inst->printMode, c.mode);
        const int64_t live = alloc_hook::LiveBlocks();
        ASSERT_EQ(AllocateRings(*inst), 0);
        int64_t expectedBlocks = 0;
        for (int p = 0; p < 7; ++p) {
            SCOPED_TRACE(p);
            EXPECT_EQ(inst->ringLineBytes[p], c.lineBytes[p]);
            EXPECT_EQ(inst->ringLines[p], c.lines[p]);
            // Part groups round up: 651 lines need 82 groups of eight. The -1 of an unused plane
            // counts as none.
            const int groups = c.lines[p] > 0 ? (c.lines[p] + 7) / 8 : 0;
            EXPECT_EQ(HeldGroups(*inst, p), groups);
            expectedBlocks += groups;
        }
        EXPECT_EQ(alloc_hook::LiveBlocks(), live + expectedBlocks);
        EXPECT_EQ(inst->ringsHeld, 1);
        ReleaseRings(*inst);
        EXPECT_EQ(alloc_hook::LiveBlocks(), live);
        EXPECT_EQ(inst->ringsHeld, 0);
    }
}

TEST(AllocateRings, ObtainedGroupsAreZeroedAndRecordsCleared) {
    auto inst = NewInstance();
    PreparePage(*inst, {0, 2, 2}, 0);  // mode 2, planes 0..3
    // A stale record left by an earlier page must be wiped when the ring is obtained, or its 12
    // bytes would pass for data of the new page.
    inst->ringGroups[3][0].entries[5] = LineRecord{12, 3, 7, 0};
    ASSERT_EQ(AllocateRings(*inst), 0);
    const LineRecord& r = inst->ringGroups[3][0].entries[5];
    EXPECT_EQ(r.byteCount, 0);
    EXPECT_EQ(r.firstByte, 0);
    // 704 lines make 88 groups, so index 87 is the last one held and index 88 must stay null.
    const uint8_t* buffer = inst->ringGroups[0][87].buffer;  // last group of 704 lines
    ASSERT_NE(buffer, nullptr);
    for (int i = 0; i < 8 * 1536; ++i) ASSERT_EQ(buffer[i], 0) << i;
    EXPECT_EQ(inst->ringGroups[0][88].buffer, nullptr);
    ReleaseRings(*inst);
}

TEST(AllocateRings, RingThatCannotFitRefusesBeforeChangingAnything) {
    struct {
        Codes codes;
        int16_t adjust;
    } cases[] = {
        {{0, 2, 2}, 105},   // mode 2: 192 + 512 + 105 = 809 lines
        {{0, 0, 2}, 163},   // mode 0: 192 + 454 + 163 = 809 lines
        {{0, 0, 2}, -500},  // plane 3: lead 500 + 320 = 820 lines
        {{0, 1, 2}, 2277},  // the largest value the setup text can give
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.adjust);
        auto inst = NewInstance();
        // The 9s show that the limit is checked for all planes before any size is stored. With an
        // adjustment of -500 planes 0..2 would fit at 192 + 320 = 512 lines and plane 3 alone is
        // too long, yet their sizes must stay untouched too. The limit is 808 lines, or 101
        // groups.
        for (int p = 0; p < 7; ++p) inst->ringLines[p] = inst->ringLineBytes[p] = 9;
        PreparePage(*inst, c.codes, c.adjust);
        alloc_hook::Reset();
        EXPECT_EQ(AllocateRings(*inst), 0xFF80);
        EXPECT_EQ(alloc_hook::Attempts(), 0);
        for (int p = 0; p < 7; ++p) {
            EXPECT_EQ(inst->ringLines[p], 9);
            EXPECT_EQ(inst->ringLineBytes[p], 9);
            EXPECT_EQ(HeldGroups(*inst, p), 0);
        }
        EXPECT_EQ(inst->ringsHeld, 0);
    }
}

TEST(AllocateRings, FailedAllocationReleasesEveryGroupOfTheCall) {
    auto probe = NewInstance();
    PreparePage(*probe, {0, 0, 2}, 5);  // mode 0: 3 x 82 + 57 groups
    alloc_hook::Reset();
    ASSERT_EQ(AllocateRings(*probe), 0);
    const int64_t total = alloc_hook::Attempts();
    ASSERT_EQ(total, 3 * 82 + 57);
    ReleaseRings(*probe);

    // The failures fall on the first two requests, on either side of one plane's 82 groups, just
    // past the three equal planes (3 x 82 + 1 = 247) and on the last request.
    for (int64_t n : {int64_t{1}, int64_t{2}, int64_t{82}, int64_t{83}, int64_t{247}, total}) {
        SCOPED_TRACE(n);
        auto inst = NewInstance();
        PreparePage(*inst, {0, 0, 2}, 5);
        const int64_t live = alloc_hook::LiveBlocks();
        alloc_hook::Reset();
        alloc_hook::FailNth(n);
        EXPECT_EQ(AllocateRings(*inst), 0xFF94);
        // Removes the planned failure, so that the second AllocateRings below can succeed.
        alloc_hook::Reset();
        EXPECT_EQ(alloc_hook::LiveBlocks(), live);
        for (int p = 0; p < 7; ++p) EXPECT_EQ(HeldGroups(*inst, p), 0);
        EXPECT_EQ(inst->ringsHeld, 0);
        // The page can be set up again.
        EXPECT_EQ(AllocateRings(*inst), 0);
        ReleaseRings(*inst);
        EXPECT_EQ(alloc_hook::LiveBlocks(), live);
    }
}

TEST(AllocateRings, GroupsOfAnUnflushedPageAreNotLeaked) {
    auto inst = NewInstance();
    const int64_t live = alloc_hook::LiveBlocks();
    PreparePage(*inst, {0, 0, 2}, 5);  // mode 0
    ASSERT_EQ(AllocateRings(*inst), 0);
    PreparePage(*inst, {6, 4, 2}, 0);  // mode 10: other planes, no flush between
    ASSERT_EQ(AllocateRings(*inst), 0);
    // Mode 10 does not use planes 0..2, so their groups from mode 0 go only if AllocateRings
    // releases what is still held before it starts.
    EXPECT_EQ(HeldGroups(*inst, 0), 0);
    EXPECT_EQ(HeldGroups(*inst, 4), 48);
    EXPECT_EQ(alloc_hook::LiveBlocks(), live + 3 * 48);
    ReleaseRings(*inst);
    EXPECT_EQ(alloc_hook::LiveBlocks(), live);
}

TEST(ReleaseRings, FreesEveryGroupWhateverTheSizesSay) {
    auto inst = NewInstance();
    const int64_t live = alloc_hook::LiveBlocks();
    PreparePage(*inst, {0, 2, 2}, 99);  // mode 2, 101 groups on planes 0..2
    ASSERT_EQ(AllocateRings(*inst), 0);
    EXPECT_EQ(HeldGroups(*inst, 0), 101);
    inst->ringGroups[1][100].entries[7].byteCount = 4;
    // Fields the ring was sized from change before the release.
    for (int p = 0; p < 7; ++p) {
        // A release that trusted these fields would free one group per plane, or skip the plane
        // for having no stored bits. It has to go by the group pointers instead.
        inst->ringLines[p] = 8;
        inst->storedBitsPerPixel[p] = 0;
    }
    ReleaseRings(*inst);
    EXPECT_EQ(alloc_hook::LiveBlocks(), live);
    for (int p = 0; p < 7; ++p) EXPECT_EQ(HeldGroups(*inst, p), 0);
    EXPECT_EQ(inst->ringGroups[1][100].entries[7].byteCount, 0);
    ReleaseRings(*inst);  // nothing left: a second release does nothing
    EXPECT_EQ(alloc_hook::LiveBlocks(), live);
}

}  // namespace
