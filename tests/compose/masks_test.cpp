// Pass masks of masked planes and the compaction through them.
#include <gtest/gtest.h>

#include <vector>

#include "compose/masks.h"
#include "compose_fixture.h"
#include "tables/mask_tables.h"

using namespace rasterout;
using composetest::NewInstance;
using composetest::NewPass;

namespace {

constexpr int kGuard = 16;
constexpr uint8_t kSentinel = 0xEE;

// A six-pass masked mode (feeds of 64 units): 4 tiles of 384 mask bytes,
// each 6 runs of 64 bytes, run r from pattern row 5 - r.
std::unique_ptr<OutputInstance> SixPassMaskInstance() {
    auto inst = NewInstance();
    inst->printMode = 16;
    inst->passCount = 6;
    for (int i = 0; i < 6; ++i) inst->feedSequence[i] = 64;
    inst->bandBytes = 1536;
    inst->maskedPlane[0] = 1;
    return inst;
}

struct Spot {
    int index;  // byte of the mask buffer
    int row;    // pattern row
    int column; // pattern byte
};

struct FillCase {
    const char* name;
    int plane;
    int direction;
    bool shifted;
    int16_t maskShift;
    bool finalNarrowed;  // final bottom phase with 128-line passes
    std::vector<Spot> spots;
};

}  // namespace

TEST(FillPassMask, TilesRowsShiftAndDirection) {
    const FillCase cases[] = {
        {"forward", 0, 0, false, 0, false, {{0, 5, 0}, {63, 5, 63}, {64, 4, 0}, {320, 0, 0}, {384, 5, 64}, {1535, 0, 255}}},
        // Reverse: tiles in reverse order, the bytes of each pair swapped.
        {"reverse", 1, 1, false, 0, false, {{1, 5, 192}, {0, 5, 193}, {1534, 0, 63}, {385, 5, 128}}},
        {"shifted", 2, 0, true, 10, false, {{10, 5, 0}, {0, 0, 54}, {383, 0, 53}, {394, 5, 64}}},
        // Narrowed passes keep the first 256 bytes of each tile, packed.
        {"final narrowed", 0, 0, true, 128, true, {{0, 5, 0}, {255, 2, 63}, {256, 5, 64}, {1023, 2, 255}}},
    };
    for (const FillCase& c : cases) {
        auto inst = SixPassMaskInstance();
        auto pass = NewPass();
        inst->printDirection = c.direction;
        inst->maskShift = c.maskShift;
        inst->currentFeedSequence = c.shifted ? (c.finalNarrowed ? inst->edgeFeedSequenceBottomB : inst->feedSequence)
                                              : nullptr;
        if (c.finalNarrowed) {
            inst->bottomEdgeStateE = 1;
            inst->bandBytes = 1024;
            pass->bandHeight = 128;
        }
        std::vector<uint8_t> storage(inst->bandBytes + 2 * kGuard, kSentinel);
        uint8_t* buffer = storage.data() + kGuard;
        FillPassMask(*pass, *inst, buffer, c.plane);
        for (const Spot& s : c.spots) {
            EXPECT_EQ(buffer[s.index], passMaskPatterns[c.plane][s.row][s.column]) << c.name << " byte " << s.index;
        }
        for (int k = 0; k < kGuard; ++k) {
            EXPECT_EQ(storage[k], kSentinel) << c.name;
            EXPECT_EQ(storage[kGuard + inst->bandBytes + k], kSentinel) << c.name;
        }
    }
}

TEST(FillPassMask, TwoPassPlaneThreeUsesHalfTiles) {
    auto inst = NewInstance();
    inst->printMode = 2;
    inst->passCount = 2;
    inst->feedSequence[0] = inst->feedSequence[1] = 192;
    inst->maskedPlane[3] = inst->maskedPlane[7] = 1;
    inst->bandBytes = 768;
    auto pass = NewPass();
    std::vector<uint8_t> buffer(768, kSentinel);
    FillPassMask(*pass, *inst, buffer.data(), 3);
    // Tiles of 192 bytes: runs of 96 bytes from rows 1 and 0.
    EXPECT_EQ(buffer[0], passMaskPatterns[3][1][0]);
    EXPECT_EQ(buffer[95], passMaskPatterns[3][1][95]);
    EXPECT_EQ(buffer[96], passMaskPatterns[3][0][0]);
    EXPECT_EQ(buffer[192], passMaskPatterns[3][1][96]);
    EXPECT_EQ(buffer[767], passMaskPatterns[3][0][383]);
}

TEST(FillPassMask, NeverWritesOutsideTheBand) {
    // A shift that breaks the byte pairs: reverse printing would swap the
    // first byte with the one before the buffer and the last past its end.
    for (int direction : {0, 1}) {
        for (int16_t shift : {383, 1, 129}) {
            auto inst = SixPassMaskInstance();
            auto pass = NewPass();
            inst->printDirection = direction;
            inst->maskShift = shift;
            inst->currentFeedSequence = inst->feedSequence;
            std::vector<uint8_t> storage(inst->bandBytes + 2 * kGuard, kSentinel);
            FillPassMask(*pass, *inst, storage.data() + kGuard, 0);
            for (int k = 0; k < kGuard; ++k) {
                ASSERT_EQ(storage[k], kSentinel) << direction << "," << shift;
                ASSERT_EQ(storage[kGuard + inst->bandBytes + k], kSentinel) << direction << "," << shift;
            }
        }
    }
}

namespace {

struct CompactCase {
    const char* name;
    std::vector<uint8_t> source;
    std::vector<uint8_t> mask;       // bandBytes = mask.size()
    std::vector<uint8_t> before;     // destination before the call
    int32_t destinationSize;
    std::vector<uint8_t> after;      // destination after the call
};

}  // namespace

TEST(CompactByMask, PacksSelectedBitsAsLittleEndianWords) {
    const CompactCase cases[] = {
        // Nothing to pack: the destination is left exactly as it was.
        {"all zero", std::vector<uint8_t>(16, 0), {0xFF, 0xFF, 0, 0}, {1, 2, 3, 4, 5, 6}, 6, {1, 2, 3, 4, 5, 6}},
        // Last nonzero byte at index 5: two groups (8 bytes) and no more, so
        // bytes 4 and 5 are not swapped by a third group.
        {"last nonzero at 5",
         {0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0},
         {0xFF, 0xFF, 0, 0},
         {0, 0, 0, 0, 0x11, 0x22},
         6,
         {0, 0, 0, 0x80, 0x11, 0x22}},
        // Mask 55 AA 0F F0 read from byte 3 down: 11 00 00 01 | 0100 | 0001 =
        // C1 41, stored 41 C1; the next group (same mask) gives 00 0F.
        {"hand-checked group",
         {0x12, 0x34, 0x56, 0x78, 0xF0, 0, 0, 0},
         {0xF0, 0x0F, 0xAA, 0x55},
         {0, 0, 0, 0, 0},
         5,
         {0x41, 0xC1, 0x0F, 0x00, 0}},
        // A destination of one byte takes the first byte and nothing else.
        {"destination of one byte", {0x12, 0x34, 0x56, 0x78}, {0xF0, 0x0F, 0xAA, 0x55}, {0, 0x5A}, 1, {0xC1, 0x5A}},
    };
    for (const CompactCase& c : cases) {
        auto inst = NewInstance();
        auto pass = NewPass();
        inst->bandBytes = static_cast<int16_t>(c.mask.size());
        std::vector<uint8_t> destination = c.before;
        EXPECT_EQ(CompactByMask(destination.data(), c.destinationSize, c.source.data(), *pass, 0, *inst, c.mask.data(),
                                static_cast<int32_t>(c.source.size())),
                  0);
        EXPECT_EQ(destination, c.after) << c.name;
    }
}

TEST(CompactByMask, ShortFirstGroupDoesNotSwapBeforeTheDestination) {
    auto inst = NewInstance();
    auto pass = NewPass();
    inst->bandBytes = 4;
    const uint8_t mask[4] = {0x01, 0, 0, 0};  // one bit per group
    const uint8_t source[8] = {0x01, 0, 0, 0, 0x01, 0, 0, 0};
    uint8_t storage[4] = {0x5A, 0, 0, 0};
    CompactByMask(storage + 1, 3, source, *pass, 0, *inst, mask, 8);
    EXPECT_EQ(storage[0], 0x5A);
    EXPECT_EQ(storage[1], 0xC0);  // both bits in the first byte, nothing swapped
}
