/*
 * Checks how PlaneColumnShift turns a stored head column offset into a dot shift. Slot, parity and
 * direction pick the entry; a quarter of it, cut to a multiple of 8, is the shift, doubled in the
 * rows whose quality class is not 0. The first test fills the table through SetHeadColumnOffsets,
 * the second writes entries by hand to reach negative values.
 */
#include <gtest/gtest.h>

#include "mode/column_shift.h"
#include "mode/params.h"
#include "mode_test_support.h"

using namespace rasterout;
using namespace rasterout::modetest;

namespace {

TEST(PlaneColumnShift, DotOffsetsOfTheHeadColumns) {
    struct {
        int16_t borderless;
        int32_t qualityClass;
        int slot, parity, direction;
        int16_t shift;
    } cases[] = {
        // Plane 3's odd column, stored value 144: one dot on in reverse.
        {1, 0, 3, 1, 0, 32},
        {1, 0, 3, 1, 1, 32},  // 144 / 4 + 1 = 37
        {1, 2, 3, 1, 1, 64},
        // Plane 3's even column, 128 or 384: 33 and 97 round down in reverse.
        {1, 0, 3, 0, 1, 32},
        {0, 0, 3, 0, 0, 96},
        {0, 0, 3, 0, 1, 96},
        // 400 / 4 + 1 = 101 in reverse.
        {0, 1, 3, 1, 1, 192},
        // Other planes take no extra dot in reverse.
        {1, 0, 0, 0, 0, 440},  // 1774
        {1, 0, 0, 1, 1, 440},
        {0, 0, 0, 0, 0, 504},  // 2030
        {0, 4, 0, 0, 1, 1008},
        {0, 0, 6, 1, 0, 536},  // 2162 / 4 = 540
        {1, 0, 4, 0, 1, 440},  // 1786 / 4 = 446
    };
    for (const auto& c : cases) {
        auto inst = NewInstance();
        inst->borderless = c.borderless;
        inst->qualityClass = c.qualityClass;
        // Has to follow the borderless assignment, which decides the stored values: entry 7 is 144
        // with borderless 1 and 400 with 0.
        SetHeadColumnOffsets(*inst);
        EXPECT_EQ(PlaneColumnShift(*inst, c.slot, c.parity, c.direction), c.shift)
            << "slot " << c.slot << " parity " << c.parity << " direction " << c.direction;
    }
}

TEST(PlaneColumnShift, TruncatesTowardZero) {
    auto inst = NewInstance();
    // Slot 3 with parity 0 reads entry 6. -25 / 8 truncates to -3, hence -24; rounding down would
    // give -32.
    inst->headColumnOffset[6][0] = -100;  // -25, then -24
    inst->headColumnOffset[6][1] = -100;  // -25 + 1 = -24
    inst->headColumnOffset[0][0] = -35;   // -8
    EXPECT_EQ(PlaneColumnShift(*inst, 3, 0, 0), -24);
    EXPECT_EQ(PlaneColumnShift(*inst, 3, 0, 1), -24);
    EXPECT_EQ(PlaneColumnShift(*inst, 0, 0, 0), -8);
}

}  // namespace
