// Level tables: which pass prints a dot of a given code and pass key.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "compose/masks.h"
#include "compose_fixture.h"

using namespace rasterout;
using composetest::NewInstance;
using composetest::NewPass;

namespace {

struct LevelCase {
    const char* name;
    int mode;
    int plane;
    int passKind;
    int passPhase;
    int level;
    std::function<bool(int key)> prints;
};

}  // namespace

TEST(BuildLevelTables, RowsFollowThePhaseSetsOfTheMode) {
    const LevelCase cases[] = {
        // Mode 5, phase 1 (bit 0x4000): S4 over 4 classes, D4 over 6, T4 over 4, F4 for every key.
        {"mode5 level1", 5, 0, 4, 1, 1, [](int k) { return k % 4 == 1; }},
        {"mode5 level2", 5, 1, 4, 1, 2, [](int k) { return k % 6 == 0 || k % 6 == 2 || k % 6 == 5; }},
        {"mode5 level3", 5, 2, 4, 1, 3, [](int k) { return k % 4 != 2; }},
        {"mode5 level4", 5, 0, 4, 1, 4, [](int) { return true; }},
        {"mode5 level5", 5, 0, 4, 1, 5, [](int) { return false; }},
        // Mode 2 plane 2: level 1 in both passes, level 2 (period 0) never.
        {"mode2 plane2 level1", 2, 2, 4, 0, 1, [](int) { return true; }},
        {"mode2 plane2 level2", 2, 2, 4, 0, 2, [](int) { return false; }},
        {"mode2 plane0 level1", 2, 0, 4, 1, 1, [](int k) { return k % 2 == 1; }},
        // Mode 4 halves the phase: phase 6 acts as phase 3 (bit 0x1000).
        {"mode4 kind2 level3", 4, 0, 2, 6, 3, [](int k) { return k % 4 == 3; }},
        {"mode4 kind2 level5", 4, 0, 2, 6, 5, [](int k) { return k % 6 == 1 || k % 6 == 3 || k % 6 == 5; }},
        {"mode4 kind2 level7", 4, 0, 2, 6, 7, [](int k) { return k % 4 != 0; }},
        {"mode4 kind2 level1", 4, 0, 2, 6, 1, [](int) { return false; }},
        // Mode 8 kind 3 (planes 4..6): odd levels S4, even D4, periods 4 and 6.
        {"mode8 kind3 level1", 8, 4, 3, 5, 1, [](int k) { return k % 4 == 2; }},
        {"mode8 kind3 level2", 8, 5, 3, 5, 2, [](int k) { return k % 6 >= 2 && k % 6 <= 4; }},
        {"mode8 kind3 level4", 8, 6, 3, 0, 4, [](int k) { return k % 6 == 0 || k % 6 == 1 || k % 6 == 4; }},
        // Mode 9, phase 11 (bit 0x0010), level 1 over 12 classes.
        {"mode9 level1", 9, 4, 4, 11, 1, [](int k) { return k % 12 == 11; }},
    };
    for (const LevelCase& c : cases) {
        auto inst = NewInstance();
        auto pass = NewPass();
        inst->printMode = c.mode;
        pass->passKind = c.passKind;
        pass->passPhase = static_cast<int16_t>(c.passPhase);
        std::memset(pass->levelTable, 7, sizeof(pass->levelTable));
        BuildLevelTables(c.plane, *pass, *inst);
        for (int key = 0; key < 240; ++key) {
            ASSERT_EQ(pass->levelTable[c.level][key], c.prints(key) ? 1 : 0) << c.name << " key " << key;
        }
        for (int key = 0; key < 240; ++key) ASSERT_EQ(pass->levelTable[0][key], 0) << c.name;
    }
}

TEST(BuildLevelTables, SliceOneMediaTwoFineQualityUsesModeSeven) {
    auto inst = NewInstance();
    auto pass = NewPass();
    inst->printMode = 6;
    inst->modeSlice = 1;
    inst->mediaClass = 2;
    inst->qualityClass = 3;
    pass->passKind = 4;
    pass->passPhase = 0;
    BuildLevelTables(0, *pass, *inst);
    for (int key = 0; key < 240; ++key) {
        // Mode 7's level 3 is Q6a over 3 classes; mode 6's would be T6 over 12.
        ASSERT_EQ(pass->levelTable[3][key], key % 3 != 1 ? 1 : 0) << key;
        ASSERT_EQ(pass->levelTable[4][key], 0) << key;
    }
}

TEST(BuildLevelTables, DoubledFeedUnitsFillTheFourSplitTables) {
    auto inst = NewInstance();
    auto pass = NewPass();
    inst->printMode = 10;
    inst->doubleFeedUnits = 1;
    pass->passKind = 4;
    std::memset(pass->levelTable, 7, sizeof(pass->levelTable));
    std::memset(pass->splitLevelTables, 7, sizeof(pass->splitLevelTables));

    pass->passPhase = 2;  // bit 0x2000: only split table 0 has it
    BuildLevelTables(4, *pass, *inst);
    for (int key = 0; key < 240; ++key) {
        ASSERT_EQ(pass->splitLevelTables[0][1][key], key % 4 == 0 ? 1 : 0) << key;
        ASSERT_EQ(pass->splitLevelTables[0][2][key], key % 4 <= 1 ? 1 : 0) << key;
        for (int t = 1; t < 4; ++t) {
            ASSERT_EQ(pass->splitLevelTables[t][1][key], 0);
            ASSERT_EQ(pass->splitLevelTables[t][2][key], 0);
        }
    }
    EXPECT_EQ(pass->levelTable[1][0], 7);  // the plain table is not touched

    pass->passPhase = 12;  // bit 0x0008: split table 3, class 3 of level 1, classes 2 and 3 of level 2
    BuildLevelTables(5, *pass, *inst);
    for (int key = 0; key < 240; ++key) {
        ASSERT_EQ(pass->splitLevelTables[3][1][key], key % 4 == 3 ? 1 : 0) << key;
        ASSERT_EQ(pass->splitLevelTables[3][2][key], key % 4 >= 2 ? 1 : 0) << key;
        ASSERT_EQ(pass->splitLevelTables[0][1][key], 0);
    }
}

TEST(BuildLevelTables, PlaneThreeAndUnleveledModesKeepTheTable) {
    for (int mode : {0, 1, 14, 17, 19, 5}) {
        auto inst = NewInstance();
        auto pass = NewPass();
        inst->printMode = mode;
        std::memset(pass->levelTable, 7, sizeof(pass->levelTable));
        BuildLevelTables(mode == 5 ? 3 : 0, *pass, *inst);
        EXPECT_EQ(pass->levelTable[1][0], 7) << mode;
    }
}
