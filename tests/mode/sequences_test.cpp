/*
 * Checks the values laid out per page once the mode is known: the edge thresholds, the paper
 * rectangle, the feed and offset sequences, and the lead lines. The edge cases go through
 * MapAndResolve, because the thresholds depend on both mode and paper, while the sequence tests
 * set printMode directly. SetLeadLines is run after LoadFeedSequences, since it takes the first
 * pass interval of many modes from the loaded feeds.
 */
#include <gtest/gtest.h>

#include <vector>

#include "mode/sequences.h"
#include "mode_test_support.h"

using namespace rasterout;
using namespace rasterout::modetest;

namespace {

struct EdgeCase {
    const char* what;
    Codes codes;
    int32_t mode;
    uint8_t flags;
    int32_t top, bottomA, bottomB, bottomC;
};

// With flag bit 0 clear the top limit is 0, and with bit 1 clear limit A is 0x7FFF, out of reach,
// provided the page has limits at all. Flags of 0 give 0, 0, -1 and 0. Limit C lies 120 past B, or
// 240 in mode 10, whose bottom limits are twice mode 9's for the same paper: 2 x 12394 = 24788.
// Its top limit is not an exact double, 868 against 2 x 432 = 864.
const EdgeCase kEdgeCases[] = {
    {"mode 9 paper 3 borderless", {4, 3, 2, 0, 1, 3}, 9, 7, 432, 12394, 13768, 13888},
    {"mode 9 paper 3 with borders", {4, 3, 2, 0, 0, 3}, 9, 6, 0, 12182, 13556, 13676},
    {"mode 10 paper 3 borderless", {6, 4, 2, 0, 1, 3}, 10, 7, 868, 24788, 27536, 27776},
    {"mode 10 paper 70 with borders", {6, 4, 2, 0, 0, 70}, 10, 6, 0, 15500, 18248, 18488},
    {"mode 15 paper 8 borderless", {0, 2, 2, 0, 1, 8}, 15, 5, 448, 0x7FFF, 11772, 11892},
    {"mode 5 paper 73 borderless", {1, 2, 2, 0, 1, 73}, 5, 7, 416, 10362, 11736, 11856},
    {"mode 16 paper 65 with borders", {4, 2, 2, 0, 0, 65}, 16, 6, 0, 2214, 3586, 3706},
    {"mode 8 paper 56 borderless", {1, 3, 2, 0, 1, 56}, 8, 5, 416, 0x7FFF, 11736, 11856},
    {"paper 4 has no class", {4, 3, 2, 0, 1, 4}, 9, 0, 0, 0, -1, 0},
    {"mode 7 has no class", {2, 3, 2, 0, 0, 3}, 7, 0, 0, 0, -1, 0},
    {"mode 1 borderless has no class", {0, 1, 2, 0, 1, 3}, 1, 0, 0, 0, -1, 0},
};

TEST(DeriveEdgeLimits, ThresholdsOfModeAndPaper) {
    for (const EdgeCase& c : kEdgeCases) {
        SCOPED_TRACE(c.what);
        auto inst = NewInstance();
        // Distinct non-zero values make sure that each state is reset, including on pages without
        // edge limits.
        inst->bottomEdgeStateA = 1;
        inst->bottomEdgeStateB = 2;
        inst->bottomEdgeStateC = 3;
        inst->bottomEdgeStateD = 4;
        inst->bottomEdgeStateE = 5;
        ASSERT_EQ(MapAndResolve(*inst, c.codes), 0);
        ASSERT_EQ(inst->printMode, c.mode);
        EXPECT_EQ(inst->edgeFlags, c.flags);
        EXPECT_EQ(inst->topEdgeLimit, c.top);
        EXPECT_EQ(inst->bottomEdgeLimitA, c.bottomA);
        EXPECT_EQ(inst->bottomEdgeLimitB, c.bottomB);
        EXPECT_EQ(inst->bottomEdgeLimitC, c.bottomC);
        EXPECT_EQ(inst->bottomEdgeStateA, 0);
        EXPECT_EQ(inst->bottomEdgeStateB, 0);
        EXPECT_EQ(inst->bottomEdgeStateC, 0);
        EXPECT_EQ(inst->bottomEdgeStateD, 0);
        EXPECT_EQ(inst->bottomEdgeStateE, 0);
    }
}

TEST(SetPaperRect, ListedCodesAndTheDefault) {
    struct {
        int16_t code;
        int16_t rect[4];
    } cases[] = {
        {4, {47, 7063, 47, 5008}},
        {51, {47, 3047, 47, 4252}},
        {73, {47, 4847, 47, 6047}},
        {1, {0, 5400, 0, 5400}},
    };
    for (const auto& c : cases) {
        auto inst = NewInstance();
        // SetPaperRect also starts the page's dot volume from zero, so a non-zero total is planted
        // first. Code 1 is not listed and gets the default rectangle.
        inst->dotVolumeTotal = 12.5;
        inst->paperSizeCode = c.code;
        SetPaperRect(*inst);
        EXPECT_EQ(inst->dotVolumeTotal, 0.0);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(inst->paperRect[k], c.rect[k]) << c.code << " " << k;
    }
}

// Taking the array by reference fixes its length at 16 in the type, so a sequence of another
// length would not compile.
std::vector<int16_t> Seq(const int16_t (&s)[16]) { return std::vector<int16_t>(s, s + 16); }

// Fills the unused tail with zeros, so a comparison also catches values left behind after a mode's
// last step.
std::vector<int16_t> Padded(std::vector<int16_t> v) {
    v.resize(16, 0);
    return v;
}

TEST(LoadFeedSequences, ModeNineFeedsDifferFromOffsets) {
    auto inst = NewInstance();
    inst->printMode = 9;
    LoadFeedSequences(*inst);
    // The feeds vary around the offsets but add up to the same distance: 32 + 33 + 32 + 31 = 128 =
    // 4 x 32. The edge pairs balance as well over their 12 steps, to 128 for the top and 256 for
    // bottom A. Editing one entry without its counterpart would make paper and offsets drift
    // apart.
    EXPECT_EQ(Seq(inst->feedSequence), Padded({32, 33, 32, 31, 32, 33, 32, 31, 32, 33, 32, 31}));
    EXPECT_EQ(Seq(inst->offsetSequence), Padded(std::vector<int16_t>(12, 32)));
    const auto top = Padded({16, 17, 0, 15, 0, 17, 16, 15, 0, 17, 0, 15});
    const auto topOffsets = Padded({16, 16, 0, 16, 0, 16, 16, 16, 0, 16, 0, 16});
    EXPECT_EQ(Seq(inst->edgeFeedSequenceTop), top);
    EXPECT_EQ(Seq(inst->edgeFeedSequenceBottomA), Padded({32, 17, 16, 31, 16, 17, 32, 15, 16, 33, 16, 15}));
    EXPECT_EQ(Seq(inst->edgeFeedSequenceBottomB), top);
    EXPECT_EQ(Seq(inst->edgeOffsetSequenceTop), topOffsets);
    EXPECT_EQ(Seq(inst->edgeOffsetSequenceBottomA), Padded({32, 16, 16, 32, 16, 16, 32, 16, 16, 32, 16, 16}));
    EXPECT_EQ(Seq(inst->edgeOffsetSequenceBottomB), topOffsets);
}

TEST(LoadFeedSequences, EdgeSequencesOfOtherModes) {
    auto inst = NewInstance();
    inst->printMode = 10;
    LoadFeedSequences(*inst);
    // Mode 10 fills all 16 entries, so nothing is padded. Four steps add up to 192 normally, 128
    // in the bottom A offsets and 64 in the top feeds.
    const std::vector<int16_t> feed = {34, 64, 30, 64, 34, 64, 30, 64, 34, 64, 30, 64, 34, 64, 30, 64};
    const std::vector<int16_t> top = {34, 0, 30, 0, 34, 0, 30, 0, 34, 0, 30, 0, 34, 0, 30, 0};
    EXPECT_EQ(Seq(inst->feedSequence), feed);
    EXPECT_EQ(Seq(inst->offsetSequence), feed);
    EXPECT_EQ(Seq(inst->edgeFeedSequenceBottomB), top);
    EXPECT_EQ(Seq(inst->edgeOffsetSequenceBottomA),
              std::vector<int16_t>({34, 32, 30, 32, 34, 32, 30, 32, 34, 32, 30, 32, 34, 32, 30, 32}));

    inst->printMode = 15;
    LoadFeedSequences(*inst);
    EXPECT_EQ(Seq(inst->feedSequence), Padded({192, 192}));
    EXPECT_EQ(Seq(inst->edgeFeedSequenceTop), Padded({64, 64}));
    EXPECT_EQ(Seq(inst->edgeOffsetSequenceBottomA), Padded({192, 192}));
    EXPECT_EQ(Seq(inst->edgeOffsetSequenceBottomB), Padded({64, 64}));

    // A mode without edge sequences clears what the previous page left.
    inst->printMode = 4;
    // The instance still holds mode 15's sequences, so the zeros checked below must have been
    // written by this call.
    LoadFeedSequences(*inst);
    EXPECT_EQ(Seq(inst->feedSequence), Padded({96, 0, 96, 0, 96, 0, 96, 0}));
    const auto zero = Padded({});
    EXPECT_EQ(Seq(inst->edgeFeedSequenceTop), zero);
    EXPECT_EQ(Seq(inst->edgeFeedSequenceBottomA), zero);
    EXPECT_EQ(Seq(inst->edgeFeedSequenceBottomB), zero);
    EXPECT_EQ(Seq(inst->edgeOffsetSequenceTop), zero);
    EXPECT_EQ(Seq(inst->edgeOffsetSequenceBottomA), zero);
    EXPECT_EQ(Seq(inst->edgeOffsetSequenceBottomB), zero);
}

TEST(SetLeadLines, FirstPassIntervalOfEveryMode) {
    // Where the feeds appear in these tests, the interval is half the first entry: 32 gives 16 in
    // mode 9, 34 gives 17 in mode 10 and 192 gives 96 in mode 15. Modes 0, 1, 2, 11 and 12 start
    // at 320 instead, whatever their feeds say.
    const int16_t interval[20] = {320, 320, 320, 96, 48, 48, 32, 32, 48, 16,
                                  17,  320, 320, 80, 192, 96, 32, 192, 48, 192};
    for (int32_t mode = 0; mode < 20; ++mode) {
        auto inst = NewInstance();
        inst->printMode = mode;
        LoadFeedSequences(*inst);
        SetLeadLines(*inst);
        EXPECT_EQ(inst->passInterval, interval[mode]) << mode;
    }
}

TEST(SetLeadLines, LeadLinesAndPlaneThreeRegistration) {
    struct {
        int32_t mode;
        int32_t colour;
        int16_t adjust;
        int16_t lead[7];
    } cases[] = {
        {0, 1, 0, {192, 192, 192, 0, 0, 0, 0}},
        {18, 1, 0, {192, 192, 192, 0, 0, 0, 0}},
        {4, 1, 5, {192, 192, 192, -5, 192, 192, 192}},
        {7, 1, -7, {192, 192, 192, 7, 192, 192, 192}},
        {9, 1, 0, {0, 0, 0, 0, 0, 0, 0}},
        {12, 0, 5, {0, 0, 0, 0, 0, 0, 0}},  // black-only: registration not applied here
    };
    for (const auto& c : cases) {
        auto inst = NewInstance();
        inst->printMode = c.mode;
        // Set by hand because no resolve runs here, and it decides whether the registration
        // counts. In colour, plane 3's lead is the negated adjustment, so 5 gives -5 and -7 gives
        // 7; in black-only mode 12 it stays 0.
        inst->colorPrinting = c.colour;
        inst->registrationAdjust = c.adjust;
        LoadFeedSequences(*inst);
        SetLeadLines(*inst);
        for (int p = 0; p < 7; ++p) EXPECT_EQ(inst->ringLeadLines[p], c.lead[p]) << c.mode << " plane " << p;
    }
}

}  // namespace
