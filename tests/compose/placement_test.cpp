// Dot placement of one stored line into a pass buffer: columns in both
// directions, pass-key selection, and the dot statistics.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "compose/placement.h"
#include "compose_fixture.h"
#include "tables/pass_key_table.h"

using namespace rasterout;
using composetest::NewInstance;
using composetest::NewPass;

namespace {

constexpr int kHeight = 8;        // pass lines of the test passes
constexpr int kGroups = 4;        // column groups of the test targets
constexpr int kTargetBytes = kGroups * 2 * kHeight;

struct Placed {
    std::vector<uint8_t> target = std::vector<uint8_t>(kTargetBytes, 0);
    int16_t result = 0;
};

struct LineSpec {
    int bits = 1;
    int direction = 0;
    int plane = 0;
    int j = 0;
    int16_t leftDot = 0;
    int16_t rightDot = 0;
    int16_t columnOffset = 0;
    int16_t firstByte = 0;
    int16_t keyOffset = 0;
    std::vector<uint8_t> bytes;
    uint8_t countFlags = 0;
    int16_t maskEnable = 1;
    int32_t columnGroups = kGroups;
};

Placed PlaceLine(OutputInstance& inst, PassDescriptor& pass, const LineSpec& s) {
    pass.bandHeight = kHeight;
    pass.leftDot = s.leftDot;
    pass.rightDot = s.rightDot;
    LineRecord record{static_cast<int16_t>(s.bytes.size()), s.firstByte, s.keyOffset, 0};
    Placed placed;
    placed.target.resize(static_cast<size_t>(s.columnGroups) * 2 * kHeight, 0);
    placed.result = DotPlacementTable[2 * s.bits + s.direction](inst, placed.target.data(), s.bytes.data(), pass,
                                                                 record, s.j, s.plane, s.maskEnable, s.columnOffset,
                                                                 s.countFlags, s.columnGroups);
    return placed;
}

// Every byte of the target: the listed ones as given, all others zero.
void ExpectTarget(const Placed& placed, const std::map<int, uint8_t>& writes, const char* name) {
    for (size_t i = 0; i < placed.target.size(); ++i) {
        auto it = writes.find(static_cast<int>(i));
        EXPECT_EQ(placed.target[i], it == writes.end() ? 0 : it->second) << name << " byte " << i;
    }
}

void AllLevelsPrint(PassDescriptor& pass) {
    std::memset(pass.levelTable, 1, sizeof(pass.levelTable));
    std::memset(pass.splitLevelTables, 1, sizeof(pass.splitLevelTables));
}

struct PlaceCase {
    const char* name;
    LineSpec line;
    bool maskedPlane = false;
    bool doubled = false;
    uint32_t levelTableSelect = 0;
    int onlyLevel = 0;  // 0: every level prints; else only this level
    std::map<int, uint8_t> writes;
};

}  // namespace

// Targets are 4 column groups of 8 pass lines: group k, line n, half h at
// k * 16 + 2n + h (plane 3: k * 8 + 2 (n / 2) + h).
TEST(PlaceDots, ColumnsPositionsAndDirections) {
    const PlaceCase cases[] = {
        {"1-bit forward", {1, 0, 0, 3, 0, 0, 0, 2, 0, {0xA0, 0x00, 0x0F}}, false, false, 0, 0, {{22, 0xA0}, {38, 0x0F}}},
        // Reverse: bytes from the last, the output still moving forward.
        {"1-bit reverse", {1, 1, 0, 3, 0, 64, 0, 2, 0, {0xA0, 0x00, 0x0F}}, false, false, 0, 0, {{23, 0x0F}, {39, 0xA0}}},
        {"1-bit plane 3", {1, 0, 3, 3, 0, 0, 0, 2, 0, {0xA0, 0x00, 0x0F}}, false, false, 0, 0, {{10, 0xA0}, {18, 0x0F}}},
        {"1-bit column offset", {1, 0, 0, 0, 0, 0, 8, 0, 0, {0x81}}, false, false, 0, 0, {{1, 0x81}}},
        // 2-bit: four source bytes per group, two per output byte (high nibble first).
        {"2-bit forward", {2, 0, 0, 0, 0, 0, 8, 1, 0, {0xC0, 0x1B}}, false, false, 0, 0, {{1, 0x08}, {16, 0x70}}},
        {"2-bit reverse", {2, 1, 0, 1, 0, 16, 0, 1, 0, {0xC0, 0x1B}}, false, false, 0, 0, {{2, 0x70}, {3, 0x08}}},
        // 4-bit through the level table: only level 3 prints; code 9 has no level.
        {"4-bit forward", {4, 0, 0, 0, 0, 0, 0, 0, 0, {0x39, 0x03}}, false, false, 0, 3, {{0, 0x90}}},
        {"4-bit reverse", {4, 1, 0, 0, 0, 16, 0, 0, 0, {0x39, 0x03}}, false, false, 0, 3, {{1, 0x90}}},
        // Masked 4-bit, phase 1: pattern bits 0x40 and 0x04.
        {"4-bit masked forward", {4, 0, 0, 0, 0, 0, 0, 0, 0, {0x4C, 0x04}}, true, false, 0, 0, {{0, 0xD0}}},
        {"4-bit masked reverse", {4, 1, 0, 0, 0, 16, 0, 0, 0, {0x4C, 0x04}}, true, false, 0, 0, {{1, 0xD0}}},
        // Doubled feed units: split tables 1 and 3 take dots 1 and 3, 0 and 2 dots 0 and 2.
        {"2-bit split odd dots", {2, 0, 4, 0, 0, 0, 0, 0, 0, {0x1D}}, false, true, 1, 0, {{0, 0xC0}}},
        {"2-bit split even dots", {2, 0, 4, 0, 0, 0, 0, 0, 0, {0x1D}}, false, true, 0, 0, {{0, 0x40}}},
        {"2-bit split reverse", {2, 1, 4, 0, 0, 16, 0, 0, 0, {0x1D}}, false, true, 0, 0, {{1, 0x40}}},
    };
    for (const PlaceCase& c : cases) {
        auto inst = NewInstance();
        auto pass = NewPass();
        inst->passCount = 6;
        pass->passPhase = 1;
        inst->doubleFeedUnits = c.doubled ? 1 : 0;
        inst->maskedPlane[c.line.plane] = c.maskedPlane ? 1 : 0;
        pass->levelTableSelect = c.levelTableSelect;
        if (c.onlyLevel != 0) {
            std::memset(pass->levelTable[c.onlyLevel], 1, 240);
        } else {
            AllLevelsPrint(*pass);
        }
        if (c.line.bits == 1) {
            inst->passCount = 1;  // every 1-bit dot prints
            pass->passPhase = 0;
        }
        Placed placed = PlaceLine(*inst, *pass, c.line);
        EXPECT_EQ(placed.result, 1) << c.name;
        ExpectTarget(placed, c.writes, c.name);
    }
}

TEST(PlaceDots, OneBitKeysSelectThePassByPhase) {
    // Keys 0..7 mod 4: 0 2 2 1 3 2 3 2; keys 8..15 mod 4: 0 2 1 1 1 2 0 3.
    struct Case {
        const char* name;
        int32_t printMode;
        int16_t passCount;
        int16_t passPhase;
        int direction;
        bool maskedPlane;
        int16_t maskEnable;
        std::map<int, uint8_t> writes;
    };
    const Case cases[] = {
        {"phase 2 forward", 3, 4, 2, 0, false, 1, {{0, 0x65}, {1, 0x44}}},
        {"phase 2 reverse", 3, 4, 2, 1, false, 1, {{0, 0x44}, {1, 0x65}}},
        {"mode 4 halves passes and phase", 4, 8, 5, 0, false, 1, {{0, 0x65}, {1, 0x44}}},
        {"masked plane copies", 2, 2, 1, 0, true, 1, {{0, 0xFF}, {1, 0xFF}}},
        {"mask switch off copies", 3, 4, 2, 0, false, 0, {{0, 0xFF}, {1, 0xFF}}},
    };
    for (const Case& c : cases) {
        auto inst = NewInstance();
        auto pass = NewPass();
        inst->printMode = c.printMode;
        inst->passCount = c.passCount;
        pass->passPhase = c.passPhase;
        inst->maskedPlane[3] = c.maskedPlane ? 1 : 0;
        LineSpec line;
        line.plane = 3;
        line.direction = c.direction;
        line.rightDot = 16;
        line.maskEnable = c.maskEnable;
        line.bytes = {0xFF, 0xFF};
        Placed placed = PlaceLine(*inst, *pass, line);
        ExpectTarget(placed, c.writes, c.name);
    }
}

TEST(PlaceDots, MultiBitKeysFollowTheMaskSwitch) {
    // Only key 134 (the second key of the table) prints level 1.
    auto inst = NewInstance();
    auto pass = NewPass();
    pass->levelTable[1][134] = 1;
    LineSpec line;
    line.bits = 2;
    line.bytes = {0x55};
    line.keyOffset = 4;  // keys 139, 114, 83, 214: none prints
    EXPECT_EQ(PlaceLine(*inst, *pass, line).target[0], 0x00);
    line.maskEnable = 0;  // keys from the start of the table
    EXPECT_EQ(PlaceLine(*inst, *pass, line).target[0], 0x40);
}

TEST(PlaceDots, KeysPastTheTableWrapToItsStart) {
    auto inst = NewInstance();
    auto pass = NewPass();
    inst->passCount = 240;  // a dot prints when its key equals the phase
    pass->passPhase = 0;
    LineSpec line;
    line.bytes = {0xFF};
    line.keyOffset = 10796;  // dots 4..7 take keys 0..3 of the table: 0, 134, 46, 193
    uint8_t expected = 0x08;
    for (int k = 0; k < 4; ++k) {
        if (passKeyTable[10796 + k] == 0) expected = static_cast<uint8_t>(expected | (0x80 >> k));
    }
    EXPECT_EQ(PlaceLine(*inst, *pass, line).target[0], expected);
}

TEST(PlaceDots, ZeroBytesAndBytesOutsideTheTarget) {
    auto inst = NewInstance();
    auto pass = NewPass();
    inst->passCount = 1;
    LineSpec line;
    line.bytes = {0, 0, 0};
    Placed placed = PlaceLine(*inst, *pass, line);
    EXPECT_EQ(placed.result, 0);
    ExpectTarget(placed, {}, "all zero");

    // Dots of other passes: 1 returned, a zero byte written (1-bit) or nothing.
    inst->passCount = 4;
    pass->passPhase = 3;
    line.bytes = {0x10};  // dot 3, key 193: 193 mod 4 = 1
    placed = PlaceLine(*inst, *pass, line);
    EXPECT_EQ(placed.result, 1);
    ExpectTarget(placed, {}, "other pass");

    // A line reaching past the target's column groups: the rest is dropped.
    inst->passCount = 1;
    pass->passPhase = 0;
    line.bytes = std::vector<uint8_t>(10, 0xFF);
    line.columnGroups = 2;
    placed = PlaceLine(*inst, *pass, line);
    EXPECT_EQ(placed.result, 1);
    ExpectTarget(placed, {{0, 0xFF}, {1, 0xFF}, {16, 0xFF}, {17, 0xFF}}, "clipped");
}

TEST(DotStatistics, ColumnAndBandCounts) {
    struct Case {
        const char* name;
        int plane;
        int bits;
        int16_t firstByte;
        int32_t headLine;
        int columnRow;
        int bucket;
        int bandRow;  // -1: no band count
    };
    const int j = 2;
    const Case cases[] = {
        {"plane 3, 1-bit", 3, 1, 45, 1000, 0, 2, (1000 + j) / 112},
        {"plane 0, 2-bit", 0, 2, 85, 1000, 2, 2, -1},
        {"plane 5, 4-bit", 5, 4, 165, 1000, 3, 2, -1},
        {"past the last bucket", 3, 1, 700, 1000, 0, 33, 8},
        {"last band row", 3, 1, 0, 14559 - j, 0, 0, 129},
        {"past the band rows", 3, 1, 0, 14560 - j, 0, 0, -1},
        {"just above the page", 3, 1, 0, -111 - j, 0, 0, 0},
        {"above the band rows", 3, 1, 0, -112 - j, 0, 0, -1},
    };
    for (const Case& c : cases) {
        auto inst = NewInstance();
        auto pass = NewPass();
        inst->passCount = 1;
        inst->headLine = c.headLine;
        pass->headLine = c.headLine;
        AllLevelsPrint(*pass);
        LineSpec line;
        line.plane = c.plane;
        line.bits = c.bits;
        line.j = j;
        line.firstByte = c.firstByte;
        line.leftDot = static_cast<int16_t>(c.firstByte * (8 / c.bits));  // the byte lands in column group 0
        line.bytes = {0x11};  // two dots in every depth
        line.countFlags = 3;
        PlaceLine(*inst, *pass, line);
        int64_t columnTotal = 0;
        int64_t bandTotal = 0;
        for (auto& row : inst->columnDotCounts) {
            for (int32_t v : row) columnTotal += v;
        }
        for (auto& row : inst->bandDotCounts) {
            for (int32_t v : row) bandTotal += v;
        }
        EXPECT_EQ(inst->columnDotCounts[c.columnRow][c.bucket], 2) << c.name;
        EXPECT_EQ(columnTotal, 2) << c.name;
        if (c.bandRow >= 0) {
            EXPECT_EQ(inst->bandDotCounts[c.bandRow][c.bucket], 2) << c.name;
            EXPECT_EQ(bandTotal, 2) << c.name;
        } else {
            EXPECT_EQ(bandTotal, 0) << c.name;
        }
    }
}

TEST(DotStatistics, DotVolumeOutsideThePaperRectangle) {
    struct Case {
        const char* name;
        int plane;
        int direction;
        int16_t firstByte;  // one byte 0x03: two dots
        int32_t headLine;   // y = headLine + 1
        double volume;
    };
    // paperRect: columns 47..96, lines 47..200.
    const Case cases[] = {
        {"left of the rectangle", 0, 0, 5, 100, 4.5},        // x = 40
        {"inside", 0, 0, 10, 100, 0.0},                      // x = 80
        {"on the right edge", 0, 0, 12, 100, 0.0},           // x = 96
        {"on the bottom edge", 0, 0, 10, 199, 0.0},          // y = 200
        {"below", 0, 0, 10, 200, 4.5},                       // y = 201
        {"reverse past the right edge", 0, 1, 12, 100, 4.5}, // x = 103
        {"reverse inside", 0, 1, 11, 100, 0.0},              // x = 95
        {"planes 4..6 count one each", 4, 0, 5, 100, 2.0},
        {"plane 3 never counts", 3, 0, 5, 100, 0.0},
    };
    for (const Case& c : cases) {
        auto inst = NewInstance();
        auto pass = NewPass();
        inst->passCount = 1;
        inst->dotVolumeTotal = 0.0;
        const int16_t rect[4] = {47, 96, 47, 200};
        std::memcpy(inst->paperRect, rect, sizeof(rect));
        pass->headLine = c.headLine;
        LineSpec line;
        line.plane = c.plane;
        line.direction = c.direction;
        line.j = 1;
        line.firstByte = c.firstByte;
        line.leftDot = 0;
        line.rightDot = 128;
        line.bytes = {0x03};
        line.countFlags = 4;
        line.columnGroups = 8;
        PlaceLine(*inst, *pass, line);
        EXPECT_DOUBLE_EQ(inst->dotVolumeTotal, c.volume) << c.name;
    }
}
