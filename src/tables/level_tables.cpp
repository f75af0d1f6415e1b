/*
 * Builds the constant tables that decide in which pass phases a dot of a given level prints. A
 * dot's key is reduced to a key class by the period found in levelPeriods, and that class picks a
 * 16-bit phase set from the table LevelPatternsFor returns. Periods and phase sets are written
 * down separately but must agree: where a level has phase sets, its period has to match their
 * number. Everything is computed from constant expressions, so the tables can be read without a
 * set-up call. Two small tables at the end serve the placement of single dots by phase.
 */
#include "tables/level_tables.h"

#include <cstddef>
#include <initializer_list>

namespace rasterout {

namespace {

// Phase-set lists (bit 15 = phase 0).
constexpr uint16_t kS4[] = {0x8000, 0x4000, 0x2000, 0x1000};                  // one of phases 0..3
// These are all six pairs of four phases, so levels using the list have period 6. Reading one
// entry: 0xA000 starts with bits 1010, which is phases 0 and 2.
constexpr uint16_t kD4[] = {0xC000, 0x9000, 0x6000, 0x3000, 0xA000, 0x5000};  // two of phases 0..3
constexpr uint16_t kT4[] = {0xE000, 0xD000, 0xB000, 0x7000};                  // three of phases 0..3
// A single set with all four phases leaves nothing to choose, hence period 1 for its level.
constexpr uint16_t kF4[] = {0xF000};                                          // phases 0..3
constexpr uint16_t kS6[] = {0x8000, 0x4000, 0x2000, 0x1000, 0x0800, 0x0400};  // one of phases 0..5
// All fifteen pairs of six phases; as the longest list it forces the stride of 15 in the tables
// that use it.
constexpr uint16_t kD6[] = {0x9000, 0x4800, 0x2400, 0xA000, 0x5000, 0x2800, 0x1400, 0x8800,
                            0x4400, 0xC000, 0x6000, 0x3000, 0x1800, 0x0C00, 0x8400};  // two of 0..5
// Twelve of the twenty possible triples, balanced so that each phase occurs in six of them.
// Dropping or replacing one entry would load the phases unevenly.
constexpr uint16_t kT6[] = {0xA400, 0xD000, 0x6800, 0x3400, 0x9800, 0x4C00,
                            0x9400, 0xC800, 0x6400, 0xB000, 0x5800, 0x2C00};  // three of 0..5
// Each phase occurs in two of the three sets, so the load stays even over the key classes.
constexpr uint16_t kQ6a[] = {0xD800, 0x6C00, 0xB400};                         // four of 0..5
// The position in the list is the key class, so the order counts: class 1 is 0xB400 here but
// 0x6C00 in kQ6a. The two lists are not interchangeable.
constexpr uint16_t kQ6b[] = {0xD800, 0xB400, 0x6C00};                         // the same, reordered

// Two-of-four phase sets of print modes 2, 3, 15 (planes 0, 1 and plane 2).
constexpr uint16_t kHalfPair[] = {0x8000, 0x4000};
constexpr uint16_t kBothOfTwo[] = {0xC000};

// Print mode 9, levels 1..8 over 12 key classes.
constexpr uint16_t kModeNine[8][12] = {
    {0x8000, 0x4000, 0x2000, 0x1000, 0x0800, 0x0400, 0x0200, 0x0100, 0x0080, 0x0040, 0x0020, 0x0010},
    {0x8100, 0x4080, 0x2040, 0x1020, 0x0810, 0x8400, 0x4200, 0x2100, 0x1080, 0x0840, 0x0420, 0x0210},
    {0x9100, 0x4880, 0x2440, 0x1220, 0x0910, 0x8480, 0x4240, 0x2120, 0x1090, 0x8840, 0x4420, 0x2210},
    {0x9120, 0x4890, 0xA440, 0x5220, 0x2910, 0x9480, 0x4A40, 0x2520, 0x1290, 0x8940, 0x44A0, 0x2250},
    {0x9520, 0x4A90, 0xA540, 0x52A0, 0x2950, 0x94A0, 0x4A50, 0xA520, 0x5290, 0xA940, 0x54A0, 0x2A50},
    {0xB520, 0x5A90, 0xAD40, 0x56A0, 0x2B50, 0x95A0, 0x4AD0, 0xA560, 0x52B0, 0xA950, 0xD4A0, 0x6A50},
    {0xB560, 0x5AB0, 0xAD50, 0xD6A0, 0x6B50, 0xB5A0, 0x5AD0, 0xAD60, 0x56B0, 0xAB50, 0xD5A0, 0x6AD0},
    {0xB760, 0x5BB0, 0xADD0, 0xD6E0, 0x6B70, 0xB5B0, 0xDAD0, 0xED60, 0x76B0, 0xBB50, 0xDDA0, 0x6ED0},
};

// Print mode 10, split tables 0..3, levels 1 and 2 over 4 key classes.
constexpr uint16_t kModeTen[4][2][4] = {
    {{0x2000, 0x0100, 0x0020, 0x0001}, {0x2100, 0x2020, 0x0101, 0x0021}},
    {{0x1000, 0x0200, 0x0010, 0x0002}, {0x1200, 0x1010, 0x0202, 0x0012}},
    {{0x8000, 0x0400, 0x0080, 0x0004}, {0x8400, 0x8080, 0x0404, 0x0084}},
    {{0x4000, 0x0800, 0x0040, 0x0008}, {0x4800, 0x4040, 0x0808, 0x0048}},
};

// One level of a pattern table and its phase sets (one of the lists above).
struct LevelRow {
    int level;
    // Points into one of the constant lists and owns nothing; Patterns copies the words out.
    const uint16_t* sets;
    int count;
};

// The list length is deduced from the array type, so the count cannot drift from the list when
// entries are added.
template <size_t N>
constexpr LevelRow Row(int level, const uint16_t (&sets)[N]) {
    return LevelRow{level, sets, static_cast<int>(N)};
}

// A pattern table of `rows` levels, `stride` words a level, holding the
// given rows (levels not given stay without phase sets).
constexpr LevelPatternTable Patterns(int stride, int rows, std::initializer_list<LevelRow> levels) {
    // Zeroing matters: a word that is not filled below stays 0, which matches no phase, so such a
    // dot never prints.
    LevelPatternTable t{};
    t.stride = stride;
    t.rows = rows;
    // Level and class give the word directly: with stride 12, level 3 and class 5 land in word 3 *
    // 12 + 5 = 41. A list longer than the stride would run into the words of the next level.
    for (const LevelRow& row : levels)
        for (int c = 0; c < row.count; ++c) t.words[row.level * stride + c] = row.sets[c];
    return t;
}

// Print mode 9: levels 1..8, each its own row of kModeNine.
constexpr LevelPatternTable ModeNine() {
    // Nine rows for eight levels, because row 0 is kept empty so that a level indexes its row
    // without an offset.
    return Patterns(12, 9, {Row(1, kModeNine[0]), Row(2, kModeNine[1]), Row(3, kModeNine[2]), Row(4, kModeNine[3]),
                            Row(5, kModeNine[4]), Row(6, kModeNine[5]), Row(7, kModeNine[6]), Row(8, kModeNine[7])});
}

constexpr LevelPatternTable ModeTenSplit(int table) {
    return Patterns(4, 3, {Row(1, kModeTen[table][0]), Row(2, kModeTen[table][1])});
}

// Modes 2, 3 and 15.
constexpr LevelPatternTable kTwoPassPlanesZeroOne = Patterns(4, 3, {Row(1, kHalfPair), Row(2, kBothOfTwo)});
// Level 1 already fires in both phases. Level 2 has no phase set for this plane, and its period is
// likewise left at 0.
constexpr LevelPatternTable kTwoPassPlaneTwo = Patterns(4, 3, {Row(1, kBothOfTwo)});
// Modes 4 and 8, by passKind.
constexpr LevelPatternTable kEightPassKindTwo =
    Patterns(6, 9, {Row(3, kS4), Row(4, kS4), Row(5, kD4), Row(6, kD4), Row(7, kT4), Row(8, kT4)});
// Levels 1 and 2 appear only in this table, not in the kind-2 one. Taken over both tables the
// phases of a level add up, for example 0 + 1 for level 1 and 3 + 2 for level 8.
constexpr LevelPatternTable kEightPassOtherKind = Patterns(
    6, 9, {Row(1, kS4), Row(2, kD4), Row(3, kS4), Row(4, kD4), Row(5, kS4), Row(6, kD4), Row(7, kS4), Row(8, kD4)});
// Level n fires in n of the four phases. The stride of 6 comes from level 2, the longest list.
constexpr LevelPatternTable kModeFive = Patterns(6, 5, {Row(1, kS4), Row(2, kD4), Row(3, kT4), Row(4, kF4)});
constexpr LevelPatternTable kModeSix = Patterns(15, 5, {Row(1, kS6), Row(2, kD6), Row(3, kT6), Row(4, kQ6b)});
// Level 3 goes straight to four of six phases, a step that mode 6 reaches only at level 4.
constexpr LevelPatternTable kModeSeven = Patterns(15, 4, {Row(1, kS6), Row(2, kD6), Row(3, kQ6a)});
constexpr LevelPatternTable kModeNinePatterns = ModeNine();
// Filed under plane 0, here and in the periods; asking for plane 3 in mode 13 yields null.
constexpr LevelPatternTable kModeThirteen = Patterns(4, 2, {Row(1, kS4)});
// Mode 16: planes 0..2 and planes 4..6.
constexpr LevelPatternTable kModeSixteenLow =
    Patterns(15, 9, {Row(3, kS6), Row(4, kS6), Row(5, kD6), Row(6, kD6), Row(7, kT6), Row(8, kT6)});
// Mode 16 chooses between its two tables by plane, where modes 4 and 8 choose by passKind.
constexpr LevelPatternTable kModeSixteenHigh = Patterns(
    15, 9, {Row(1, kS6), Row(2, kD6), Row(3, kS6), Row(4, kD6), Row(5, kS6), Row(6, kD6), Row(7, kS6), Row(8, kD6)});
// Mode 18: planes 0 and 1, and plane 2.
constexpr LevelPatternTable kModeEighteenPlanesZeroOne = Patterns(6, 3, {Row(1, kS4), Row(2, kD4)});
constexpr LevelPatternTable kModeEighteenPlaneTwo = Patterns(6, 3, {Row(1, kD4)});

// Sets the periods of levels 1.. of `plane` in `mode`.
template <size_t N>
constexpr void PutPeriods(LevelPeriodTable& t, int mode, int plane, const int8_t (&list)[N]) {
    // The list starts at level 1, so element l goes to entry l + 1 and entry 0 stays 0. At most
    // eight elements fit.
    for (size_t l = 0; l < N; ++l) t.periods[mode][plane][l + 1] = list[l];
}

template <size_t N>
constexpr void PutPeriodsForPlanes(LevelPeriodTable& t, int mode, int firstPlane, int lastPlane,
                                   const int8_t (&list)[N]) {
    // Both ends are included: 4 to 6 fills three planes.
    for (int p = firstPlane; p <= lastPlane; ++p) PutPeriods(t, mode, p, list);
}

// Each number here has to follow the list lengths above. A period larger than its list would send
// some keys to an empty word and lose their dots; a smaller one would leave phase sets unused.
// Modes not listed keep period 0.
constexpr LevelPeriodTable BuildPeriods() {
    LevelPeriodTable t{};
    constexpr int8_t kTwoPassLow[] = {2, 1};
    constexpr int8_t kTwoPassTwo[] = {1};
    for (int mode : {2, 3, 15}) {
        PutPeriodsForPlanes(t, mode, 0, 1, kTwoPassLow);
        PutPeriods(t, mode, 2, kTwoPassTwo);
    }
    // The first row fits the kind-2 patterns (4, 6 and 4 sets from level 3 on), the second the
    // patterns of the other kinds.
    constexpr int8_t kEightLow[] = {1, 1, 4, 4, 6, 6, 4, 4};
    constexpr int8_t kEightHigh[] = {4, 6, 4, 6, 4, 6, 4, 6};
    for (int mode : {4, 8}) {
        PutPeriodsForPlanes(t, mode, 0, 2, kEightLow);
        PutPeriodsForPlanes(t, mode, 4, 6, kEightHigh);
    }
    constexpr int8_t kFive[] = {4, 6, 4, 1};
    PutPeriodsForPlanes(t, 5, 0, 2, kFive);
    constexpr int8_t kSix[] = {6, 15, 12, 3};
    PutPeriodsForPlanes(t, 6, 0, 2, kSix);
    constexpr int8_t kSeven[] = {6, 15, 3};
    PutPeriodsForPlanes(t, 7, 0, 2, kSeven);
    constexpr int8_t kNine[] = {12, 12, 12, 12, 12, 12, 12, 12};
    PutPeriodsForPlanes(t, 9, 4, 6, kNine);
    constexpr int8_t kTen[] = {4, 4};
    PutPeriodsForPlanes(t, 10, 4, 6, kTen);
    constexpr int8_t kThirteen[] = {4};
    PutPeriods(t, 13, 0, kThirteen);
    constexpr int8_t kSixteenLow[] = {1, 1, 6, 6, 15, 15, 12, 12};
    constexpr int8_t kSixteenHigh[] = {6, 15, 6, 15, 6, 15, 6, 15};
    PutPeriodsForPlanes(t, 16, 0, 2, kSixteenLow);
    PutPeriodsForPlanes(t, 16, 4, 6, kSixteenHigh);
    constexpr int8_t kEighteenLow[] = {4, 6};
    constexpr int8_t kEighteenTwo[] = {6};
    PutPeriodsForPlanes(t, 18, 0, 1, kEighteenLow);
    PutPeriods(t, 18, 2, kEighteenTwo);
    return t;
}

}  // namespace

// The extern declaration in the header gives this const object external linkage; without it the
// table would be private to this file.
const LevelPeriodTable levelPeriods = BuildPeriods();

const LevelPatternTable modeTenSplitPatterns[4] = {ModeTenSplit(0), ModeTenSplit(1), ModeTenSplit(2),
                                                   ModeTenSplit(3)};

// Plane 3 has no patterns in any mode, so callers must handle null. The result points to a static
// table that must not be freed.
const LevelPatternTable* LevelPatternsFor(int mode, int plane, int32_t passKind) {
    const bool low = plane >= 0 && plane <= 2;
    const bool high = plane >= 4 && plane <= 6;
    switch (mode) {
        case 2:
        case 3:
        case 15:
            if (plane == 0 || plane == 1) return &kTwoPassPlanesZeroOne;
            if (plane == 2) return &kTwoPassPlaneTwo;
            return nullptr;
        case 4:
        case 8:
            if (!low && !high) return nullptr;
            return passKind == 2 ? &kEightPassKindTwo : &kEightPassOtherKind;
        case 5:
            return low ? &kModeFive : nullptr;
        case 6:
            return low ? &kModeSix : nullptr;
        case 7:
            return low ? &kModeSeven : nullptr;
        case 9:
            return high ? &kModeNinePatterns : nullptr;
        case 10:
            // Only split table 0 can be reached this way; the other three have to be taken from
            // modeTenSplitPatterns directly.
            return high ? &modeTenSplitPatterns[0] : nullptr;
        case 13:
            return plane == 0 ? &kModeThirteen : nullptr;
        case 16:
            if (low) return &kModeSixteenLow;
            return high ? &kModeSixteenHigh : nullptr;
        case 18:
            if (plane == 0 || plane == 1) return &kModeEighteenPlanesZeroOne;
            if (plane == 2) return &kModeEighteenPlaneTwo;
            return nullptr;
        default:
            return nullptr;
    }
}

// Phases 3..5 repeat the masks of phases 0..2, so phase 4 tests 0x40 for dot 0 and 0x04 for dot 1.
// From phase 6 on the masks are 0 and nothing fires.
const uint8_t phaseNibbleMasks[16][2] = {
    {0x80, 0x08}, {0x40, 0x04}, {0x20, 0x02},  // phases 0, 1, 2
    {0x80, 0x08}, {0x40, 0x04}, {0x20, 0x02},  // phases 3, 4, 5
    {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
};

// Four source bytes of two dots each fill one output byte, from the high bit down: type 2 puts dot
// 0 at 0x08 and dot 1 at 0x04.
const uint8_t phaseNibbleBits[2][4] = {
    {0x80, 0x20, 0x08, 0x02},
    {0x40, 0x10, 0x04, 0x01},
};

}  // namespace rasterout
