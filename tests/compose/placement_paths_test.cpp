// Placement walks a line with per-line selection tables, gathers the bytes
// that share an output byte, steps its pass keys in runs that stop at the
// key table's end, and adds the dot statistics per bucket after the line.
// Its result must be what placing byte by byte through the dot selection
// operations gives, for every variant, direction, clipping, key wrap and
// statistics setting.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "compose/placement.h"
#include "compose_fixture.h"
#include "core/arith.h"
#include "core/simd.h"
#include "tables/level_tables.h"
#include "tables/pass_key_table.h"

using namespace rasterout;

namespace {

struct LineSetup {
    int bits;
    bool reverse;
    int plane;
    int j;
    int16_t maskEnable;
    int16_t columnOffset;
    uint8_t countFlags;
    int32_t columnGroups;
};

// The dot selection of one source byte, and the statistics of its dots,
// one byte at a time. SelectDots1 overwrites the output byte with the
// selected bits; the others OR theirs in. keys point at the pass keys of the
// source byte's dots. Each returns the number of dots selected.

int SelectDots1(uint8_t& output, uint8_t source, int passes, int phase, const uint8_t* keys) {
    uint8_t selected = 0;
    int n = 0;
    for (int k = 0; k < 8; ++k) {
        const uint8_t bit = static_cast<uint8_t>(0x80u >> k);
        if ((source & bit) && keys[k] % passes == phase) {
            selected = static_cast<uint8_t>(selected | bit);
            ++n;
        }
    }
    output = selected;
    return n;
}

int SelectDots2(uint8_t& output, uint8_t source, const uint8_t* keys, int type, const PassDescriptor& pass) {
    int n = 0;
    for (int k = 0; k < 4; ++k) {
        const int code = (source >> (6 - 2 * k)) & 3;
        if (code != 0 && pass.levelTable[code][keys[k]] == 1) {
            output = static_cast<uint8_t>(output | (type == 0 ? (0x80u >> k) : (0x08u >> k)));
            ++n;
        }
    }
    return n;
}

// The output bit of position type 0..3 within an output byte; 0 for any
// other type.
uint8_t TypeBit(int type) {
    static const uint8_t kBits[4] = {0x80, 0x20, 0x08, 0x02};
    return (type >= 0 && type < 4) ? kBits[type] : 0;
}

int SelectDots2Split(uint8_t& output, uint8_t source, const uint8_t* keys, int type, const PassDescriptor& pass) {
    const uint8_t bit = TypeBit(type);
    if (bit == 0 || pass.levelTableSelect > 3) return 0;
    const uint8_t(&table)[kLevelRows][kKeyValues] = pass.splitLevelTables[pass.levelTableSelect];
    // Tables 1 and 3 take dots 1 and 3 of the byte, tables 0 and 2 dots 0 and 2.
    const bool odd = pass.levelTableSelect == 1 || pass.levelTableSelect == 3;
    const int codeA = odd ? (source >> 4) & 3 : (source >> 6) & 3;
    const int codeB = odd ? source & 3 : (source >> 2) & 3;
    int n = 0;
    if (codeA != 0 && table[codeA][keys[0]] == 1) {
        output = static_cast<uint8_t>(output | bit);
        ++n;
    }
    if (codeB != 0 && table[codeB][keys[1]] == 1) {
        output = static_cast<uint8_t>(output | (bit >> 1));
        ++n;
    }
    return n;
}

int SelectDots4(uint8_t& output, uint8_t source, const uint8_t* keys, int type, const PassDescriptor& pass) {
    const uint8_t bit = TypeBit(type);
    if (bit == 0) return 0;
    // Codes 9..15 have no level row: no dot.
    const int codeA = source >> 4;
    const int codeB = source & 0x0F;
    int n = 0;
    if (codeA != 0 && codeA < kLevelRows && pass.levelTable[codeA][keys[0]] == 1) {
        output = static_cast<uint8_t>(output | bit);
        ++n;
    }
    if (codeB != 0 && codeB < kLevelRows && pass.levelTable[codeB][keys[1]] == 1) {
        output = static_cast<uint8_t>(output | (bit >> 1));
        ++n;
    }
    return n;
}

// Adds n dots of the source byte at `byteIndex` to the statistics that
// countFlags enables: bit 0 the pass's column counts (row `row`), bit 1 the
// page's band counts of plane 3 (row `bandRow`; rows outside the table are
// not counted). bytesPerBucket makes each bucket 160 dots (20, 40 or 80);
// buckets past the last one count into the last.
void CountDots(OutputInstance& inst, int n, int32_t byteIndex, int32_t bytesPerBucket, int row, int32_t bandRow,
               int plane, uint8_t countFlags) {
    int32_t bucket = byteIndex / bytesPerBucket;
    if (bucket >= kColumnBuckets) bucket = kColumnBuckets - 1;
    if (bucket < 0) bucket = 0;
    if ((countFlags & 1) && row >= 0 && row < kColumnRows) inst.columnDotCounts[row][bucket] += n;
    if ((countFlags & 2) && plane == 3 && bandRow >= 0 && bandRow < kBandRows) inst.bandDotCounts[bandRow][bucket] += n;
}

// Byte by byte: the column of each byte, the selection operations, and
// the statistics of every byte that prints a dot.
int16_t PlaceByteByByte(OutputInstance& inst, uint8_t* target, const uint8_t* line, const PassDescriptor& pass,
                        const LineRecord& record, const LineSetup& s) {
    const bool split = s.bits == 2 && inst.doubleFeedUnits != 0;
    const int d = s.bits == 1 ? 2 : (s.bits == 2 && !split ? 4 : 8);
    const int keysPerByte = s.bits == 1 ? 8 : (split || s.bits == 4 ? 2 : 4);
    const int bytesPerBucket = s.bits == 1 ? 20 : (s.bits == 2 ? 40 : 80);
    const int dotsPerByte = split ? 2 : 8 / s.bits;  // dot columns a byte covers
    const int32_t first = record.firstByte, count = record.byteCount, end = first + count;
    const int32_t left = pass.leftDot, right = pass.rightDot, co = s.columnOffset;
    int32_t u;
    if (s.bits == 1) {
        u = s.reverse ? Wrap16(right - 8 * end - co + 7) / 8 : Wrap16(8 * first - left + co) / 8;
    } else if (!split && s.bits == 2) {
        u = s.reverse ? Wrap16(right - 4 * end - co + 3) / 4 : Wrap16(4 * first - left + co) / 4;
    } else if (split) {
        u = s.reverse ? Wrap16(2 * (right - 2 * end - co) + 3) / 4 : Wrap16(2 * first - left + co) / 2;
    } else {
        u = s.reverse ? Wrap16(right - 2 * end - co + 1) / 2 : Wrap16(2 * first - left + co) / 2;
    }
    const int32_t stride = s.plane == 3 ? pass.bandHeight : 2 * pass.bandHeight;
    const int32_t rowOffset = s.plane == 3 ? 2 * (s.j / 2) : 2 * s.j;
    int passes = inst.passCount, phase = pass.passPhase;
    if (inst.printMode == 4) {
        passes /= 2;
        phase /= 2;
    }
    if (passes < 1) passes = 1;
    const bool masked = inst.maskedPlane[s.plane] != 0;
    const bool useKeys = s.bits == 1 ? (s.maskEnable != 0 && !masked) : !(s.bits == 4 && masked);
    const int32_t keyStart = (s.bits == 1 || s.maskEnable != 0) ? record.keyOffset : 0;
    const int row = s.plane == 3 ? 0 : (s.plane < 3 ? 2 : 3);
    const int32_t bandRow = static_cast<int32_t>((static_cast<int64_t>(inst.headLine) + s.j) / 112);
    const int32_t y = split ? pass.headLine / 2 + s.j : pass.headLine + s.j;

    int16_t result = 0;
    for (int32_t m = 0; m < count; ++m) {
        const int32_t b = s.reverse ? end - 1 - m : first + m;
        const uint8_t byte = line[b - first];
        if (byte == 0) continue;
        result = 1;
        const int32_t column = u + m;
        if (column < 0 || column / d >= s.columnGroups) continue;
        const int32_t pos = column % d;
        uint8_t* out = target + (column / d) * stride + rowOffset;
        uint8_t keys[8];
        for (int k = 0; k < keysPerByte; ++k) {
            keys[k] = passKeyTable[FloorMod(int64_t{keyStart} + int64_t{keysPerByte} * (b - first) + k, kPassKeyCount)];
        }
        int n = 0;
        if (s.bits == 1) {
            if (useKeys) {
                n = SelectDots1(out[pos], byte, passes, phase, keys);
            } else {
                out[pos] = byte;
                n = __builtin_popcount(byte);
            }
        } else if (!split && s.bits == 2) {
            n = SelectDots2(out[pos / 2], byte, keys, s.reverse ? 1 - pos % 2 : pos % 2, pass);
        } else if (split) {
            n = SelectDots2Split(out[pos / 4], byte, keys, s.reverse ? 3 - pos % 4 : pos % 4, pass);
        } else if (useKeys) {
            n = SelectDots4(out[pos / 4], byte, keys, s.reverse ? 3 - pos % 4 : pos % 4, pass);
        } else {
            const int type = s.reverse ? 3 - pos % 4 : pos % 4;
            for (int k = 0; k < 2 && pass.passPhase >= 0 && pass.passPhase < 16; ++k) {
                if (byte & phaseNibbleMasks[pass.passPhase][k]) {
                    out[pos / 4] = static_cast<uint8_t>(out[pos / 4] | phaseNibbleBits[k][type]);
                    ++n;
                }
            }
        }
        if (s.countFlags != 0 && n != 0) {
            CountDots(inst, n, b, bytesPerBucket, row, bandRow, s.plane, s.countFlags);
            if (s.countFlags & 4) AddDotVolume(inst, n, dotsPerByte * b + (s.reverse ? dotsPerByte - 1 : 0), y, s.plane);
        }
    }
    return result;
}

TEST(DotPlacement, MatchesPlacingByteByByte) {
    std::mt19937 rng(5);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    for (int trial = 0; trial < 3000; ++trial) {
        LineSetup s{};
        const int variant = pick(4);  // 1-bit, 2-bit, 2-bit doubled, 4-bit
        s.bits = variant == 0 ? 1 : (variant == 3 ? 4 : 2);
        s.reverse = pick(2) == 1;
        const int planes[4] = {0, 3, 4, 6};
        s.plane = planes[pick(4)];
        s.maskEnable = static_cast<int16_t>(pick(3) != 0);
        s.columnOffset = static_cast<int16_t>(pick(64) - 32);
        const uint8_t flags[5] = {0, 1, 2, 3, 7};
        s.countFlags = flags[pick(5)];
        // Now and then a line wider than the steps placement takes it in.
        const bool wide = pick(8) == 0;
        s.columnGroups = wide ? 200 + pick(400) : 4 + pick(40);

        auto inst = composetest::NewInstance();
        auto pass = composetest::NewPass();
        inst->printMode = pick(3) == 0 ? 4 : 5;
        inst->passCount = static_cast<int16_t>(1 + pick(8));
        inst->doubleFeedUnits = variant == 2 ? 1 : 0;
        inst->maskedPlane[s.plane] = static_cast<int16_t>(pick(4) == 0);
        inst->headLine = pick(20000);
        inst->paperRect[0] = static_cast<int16_t>(pick(400));
        inst->paperRect[1] = static_cast<int16_t>(400 + pick(4000));
        inst->paperRect[2] = static_cast<int16_t>(pick(4000));
        inst->paperRect[3] = static_cast<int16_t>(4000 + pick(4000));
        pass->bandHeight = static_cast<int16_t>(8 + 2 * pick(8));
        s.j = pick(pass->bandHeight);
        pass->leftDot = static_cast<int16_t>(pick(300));
        pass->rightDot = static_cast<int16_t>(pass->leftDot + pick(1200));
        pass->passPhase = static_cast<int16_t>(pick(10));
        pass->headLine = pick(20000);
        pass->levelTableSelect = static_cast<uint32_t>(pick(5));
        for (int level = 0; level < kLevelRows; ++level) {
            for (int key = 0; key < kKeyValues; ++key) {
                const int v = pick(10);
                pass->levelTable[level][key] = static_cast<uint8_t>(v < 4 ? 1 : (v == 9 ? 2 : 0));
                for (int t = 0; t < 4; ++t) pass->splitLevelTables[t][level][key] = static_cast<uint8_t>(pick(3) == 0);
            }
        }

        const int32_t count = wide ? 1000 + pick(2500) : 1 + pick(300);
        LineRecord record{static_cast<int16_t>(count), static_cast<int16_t>(pick(200)), 0, 0};
        // Key offsets near the table's end make the keys wrap inside the line.
        record.keyOffset = static_cast<int16_t>(pick(2) == 0 ? kPassKeyCount - pick(40) : pick(kPassKeyCount));
        std::vector<uint8_t> line(static_cast<size_t>(count));
        for (uint8_t& v : line) v = pick(4) == 0 ? 0 : static_cast<uint8_t>(rng());

        const size_t size = static_cast<size_t>(s.columnGroups) * 2 * pass->bandHeight;
        std::vector<uint8_t> expected(size), before(size);
        for (size_t i = 0; i < size; ++i) expected[i] = before[i] = static_cast<uint8_t>(pick(3) == 0 ? rng() : 0);
        auto reference = std::make_unique<OutputInstance>(*inst);
        const int16_t want = PlaceByteByByte(*reference, expected.data(), line.data(), *pass, record, s);

        // Every vector path this processor has, and the portable one.
        for (uint8_t path = kSimdPortable; path <= DetectSimdPath(); ++path) {
            auto placed = std::make_unique<OutputInstance>(*inst);
            placed->simdPath = path;
            std::vector<uint8_t> actual = before;
            const int16_t got = DotPlacementTable[2 * s.bits + (s.reverse ? 1 : 0)](
                *placed, actual.data(), line.data(), *pass, record, s.j, s.plane, s.maskEnable, s.columnOffset,
                s.countFlags, s.columnGroups);
            SCOPED_TRACE(testing::Message() << "trial " << trial << ", path " << int{path});
            ASSERT_EQ(got, want);
            ASSERT_EQ(actual, expected);
            ASSERT_EQ(std::memcmp(placed->columnDotCounts, reference->columnDotCounts, sizeof placed->columnDotCounts),
                      0);
            ASSERT_EQ(std::memcmp(placed->bandDotCounts, reference->bandDotCounts, sizeof placed->bandDotCounts), 0);
            ASSERT_EQ(placed->dotVolumeTotal, reference->dotVolumeTotal);
        }
    }
}

}  // namespace

namespace {

// One instance keeps its one-bit selection between lines; a line placed
// after the pass count or the phase changed must select as on a fresh
// instance.
TEST(DotPlacement, OneBitSelectionFollowsPassCountAndPhase) {
    std::mt19937 rng(3);
    std::vector<uint8_t> line(40);
    for (uint8_t& v : line) v = static_cast<uint8_t>(rng());
    const LineRecord record{static_cast<int16_t>(line.size()), 0, 10790, 0};  // keys wrap
    auto kept = composetest::NewInstance();
    const int16_t settings[][2] = {{4, 0}, {4, 1}, {4, 1}, {2, 1}, {8, 1}, {8, 7}, {4, 0}};
    for (const auto& setting : settings) {
        auto fresh = composetest::NewInstance();
        auto pass = composetest::NewPass();
        pass->bandHeight = 8;
        pass->rightDot = 2000;
        pass->passPhase = setting[1];
        kept->passCount = fresh->passCount = setting[0];
        std::vector<uint8_t> a(64 * 2 * 8), b(64 * 2 * 8);
        DotPlacementTable[2](*kept, a.data(), line.data(), *pass, record, 0, 0, 1, 0, 0, 64);
        DotPlacementTable[2](*fresh, b.data(), line.data(), *pass, record, 0, 0, 1, 0, 0, 64);
        EXPECT_EQ(a, b) << "passes " << setting[0] << " phase " << setting[1];
    }
}

}  // namespace
