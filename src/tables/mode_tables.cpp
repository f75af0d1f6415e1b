/*
 * Holds the constant data that turns media, paper and quality settings into a print mode and
 * describes how each mode behaves. Raw media and paper codes are first mapped to dense indexes;
 * quality and media class then select a mode number, either from the black table or from a slice
 * of the colour table. That number indexes two parallel tables, kModeTable for passes and plane
 * depths and kModeTraits for behaviour, so a mode must occupy the same row in both. The remaining
 * tables give command values by quality, media or paper, and head column bases by plane.
 */
#include "tables/mode_tables.h"

namespace rasterout {

namespace {
constexpr int8_t X = kUnsupportedMode;  // no mode for this combination
}  // namespace

// Pairs of media code and media class, in ascending order of code. Codes 15, 22 and 24 share class
// 4, and no pair leads to class 0.
const CodeMapping kMediaClassMap[14] = {
    {1, 2},   {7, 1},   {8, 10},  {15, 4},  {16, 5},  {18, 3},  {22, 4},
    {24, 4},  {26, 6},  {27, 7},  {28, 8},  {29, 9},  {36, 11}, {37, 12},
};

// Media columns are a different numbering from media classes and must not be mixed with them: code
// 8 is class 10 but column 3. This map also accepts code 0, which kMediaClassMap does not list. No
// pair leads to column 7 or 15, although the tables indexed by column have entries for both.
const CodeMapping kMediaColumnMap[15] = {
    {0, 0},   {1, 1},   {7, 2},   {8, 3},   {15, 4},  {16, 5},  {18, 6},  {22, 8},
    {24, 8},  {26, 9},  {27, 10}, {28, 11}, {29, 12}, {36, 13}, {37, 14},
};

// Rows are numbered without gaps in the order of the pairs, so inserting a code in the middle
// would shift the rows of kFCommandTable. For example code 46 gives row 14, where each column
// holds 1. Row 26 of that table is not the target of a pair.
const CodeMapping kPaperRowMap[26] = {
    {1, 0},   {2, 1},   {3, 2},   {8, 3},   {9, 4},   {13, 5},  {15, 6},
    {20, 7},  {21, 8},  {26, 9},  {27, 10}, {42, 11}, {43, 12}, {45, 13},
    {46, 14}, {47, 15}, {48, 16}, {49, 17}, {50, 18}, {51, 19}, {52, 20},
    {55, 21}, {56, 22}, {57, 23}, {58, 24}, {59, 25},
};

// Rows qualityClass 0..4, columns mediaClass m0..m12.
const int8_t kBlackModeTable[kQualityClasses][kMediaClasses] = {
    //m0 m1  m2 m3 m4 m5  m6 m7 m8 m9 m10 m11 m12
    {11, X,  X, X, X, X,  X, X, X, X, X,  X,  X},
    {12, 12, X, X, X, X,  X, X, X, X, 12, X,  X},
    {12, 13, X, X, X, 13, X, X, X, X, 13, X,  X},
    {13, 13, X, X, X, 13, X, X, X, X, 13, X,  X},
    {X,  X,  X, X, X, X,  X, X, X, X, X,  X,  X},
};

// The modes in slice 1 all have 0 bits for plane 3 in kModeTable. Slice 2 replaces many of them
// with modes that do carry plane 3: at quality 2 and media class 0, slice 1 gives mode 15 and
// slice 2 gives mode 2. Where both slices hold the same number, such as 16 or 9, the mode has no
// plane 3 data in either case.
const int8_t kColourModeTable[kModeSlices][kQualityClasses][kMediaClasses] = {
    // Slice 0: no mode anywhere.
    {
        {X, X, X, X, X, X, X, X, X, X, X, X, X},
        {X, X, X, X, X, X, X, X, X, X, X, X, X},
        {X, X, X, X, X, X, X, X, X, X, X, X, X},
        {X, X, X, X, X, X, X, X, X, X, X, X, X},
        {X, X, X, X, X, X, X, X, X, X, X, X, X},
    },
    // Slice 1.
    {
        //m0 m1  m2  m3 m4  m5  m6  m7  m8  m9  m10 m11 m12
        {19, X,  X,  X, X,  X,  X,  X,  X,  X,  X,  X,  X},
        {17, 15, X,  X, X,  X,  X,  X,  X,  5,  15, X,  X},
        {15, 5,  15, 6, 16, 16, 16, 16, 16, 16, 5,  X,  16},
        {8,  8,  6,  X, 9,  9,  9,  9,  9,  9,  8,  9,  9},
        {X,  X,  X,  X, X,  X,  10, X,  X,  X,  X,  X,  X},
    },
    // Slice 2.
    {
        //m0 m1  m2  m3 m4  m5  m6  m7  m8  m9  m10 m11 m12
        {0,  X,  X,  X, X,  X,  X,  X,  X,  X,  X,  X,  X},
        {1,  3,  X,  X, X,  X,  X,  X,  X,  5,  3,  X,  X},
        {2,  18, 3,  6, 16, 16, 16, 16, 16, 16, 18, X,  16},
        {4,  4,  7,  X, 9,  9,  9,  9,  9,  9,  4,  9,  9},
        {X,  X,  X,  X, X,  X,  10, X,  X,  X,  X,  X,  X},
    },
};

// passCount, bandHeight, modeFamily, input bpp {0-2, 3, 4-6}, stored bpp
// {0-2, 3, 4-6}, maskedPlane entries 0..7, passDensityCheck.
const ModeRow kModeTable[kModeCount] = {
    /* 0 */ {1, 320, 4, {1, 1, 0}, {1, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
    /* 1 */ {1, 320, 4, {1, 1, 0}, {1, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 1},
    /* 2 */ {2, 192, 4, {2, 1, 0}, {2, 1, 0}, {0, 0, 0, 1, 0, 0, 0, 1}, 1},
    /* 3 */ {2, 192, 4, {2, 1, 0}, {2, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 1},
    /* 4 */ {8, 192, 7, {4, 1, 0}, {4, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
    /* 5 */ {4, 192, 3, {4, 0, 0}, {4, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 1},
    /* 6 */ {6, 192, 3, {4, 0, 0}, {4, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 1},
    /* 7 */ {6, 192, 4, {2, 1, 0}, {2, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 1},
    /* 8 */ {8, 192, 6, {4, 0, 0}, {4, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
    /* 9 */ {12, 192, 3, {0, 0, 4}, {0, 0, 4}, {0, 0, 0, 0, 0, 0, 0, 0}, 1},
    /*10 */ {16, 192, 3, {0, 0, 2}, {0, 0, 2}, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
    /*11 */ {1, 320, 1, {0, 1, 0}, {0, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
    /*12 */ {1, 320, 1, {0, 1, 0}, {0, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 1},
    /*13 */ {4, 320, 1, {0, 1, 0}, {0, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
    /*14 */ {1, 192, 4, {1, 1, 0}, {1, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
    /*15 */ {2, 192, 3, {2, 0, 0}, {2, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 1},
    /*16 */ {6, 192, 6, {4, 0, 0}, {4, 0, 4}, {1, 1, 1, 0, 1, 1, 1, 0}, 1},
    /*17 */ {1, 192, 3, {1, 0, 0}, {1, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
    /*18 */ {4, 192, 4, {2, 1, 0}, {2, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 1},
    /*19 */ {1, 192, 3, {1, 0, 0}, {1, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
};

namespace {
// Covers two groups of modes: those with passMasks set, which take more than one pass, and modes
// 14, 17 and 19, which take a single pass with a fixed band of 192.
constexpr PassLoopKind TBL = PassLoopKind::Table;
// Modes 0, 1, 11 and 12 use this loop; each has one pass and a bandHeight of 320.
constexpr PassLoopKind LKA = PassLoopKind::Lookahead;
// Only mode 2 uses this loop. It is also the only mode with blackMaskSwitch set and the only one
// whose maskedPlane entries 3 and 7 are set.
constexpr PassLoopKind BLK = PassLoopKind::BlackBands;
// The modes with this rule are exactly those whose passDensityCheck is 0 in kModeTable. Keep the
// two tables in step when a mode's density handling changes.
constexpr DensityRule DN0 = DensityRule::None;
constexpr DensityRule DWT = DensityRule::Weighted;
// Shared by modes 2 and 12, which differ in densityColourSum: mode 12 stores plane 3 only and so
// has no colour planes to sum.
constexpr DensityRule DBD = DensityRule::BandDependent;
constexpr DensityRule DCT = DensityRule::ColourTotal;
// Belongs to mode 9, whose data lies in planes 4..6 with nothing stored in planes 0..2.
constexpr DensityRule DUT = DensityRule::UpperTotal;
// Belongs to mode 16, the only mode with splitPlanes set: its input has 4 bits in planes 0..2,
// while it stores 4 bits in planes 0..2 and in planes 4..6.
constexpr DensityRule DSP = DensityRule::SplitPlaneLoad;
constexpr UnidirectionalRule UN0 = UnidirectionalRule::Never;
// Used by modes 11 and 12. The mode number alone cannot settle the direction, since
// kBlackModeTable gives mode 12 at quality 1 for media classes 0, 1 and 10 and again at quality 2
// for class 0.
constexpr UnidirectionalRule UQ1 = UnidirectionalRule::MediaOneOrTenAtQualityOne;
// Used by mode 13, which kBlackModeTable selects at qualities 2 and 3 and for several media
// classes, so both settings are needed besides the mode.
constexpr UnidirectionalRule UQ3 = UnidirectionalRule::AnyButMediaZeroAtQualityThree;
}  // namespace

// Columns in the order of ModeTraits:
//   loop  passBand  fixedBand passMasks alternatingKinds halfCycleKeys
//   levelTables blackMaskSwitch offsetStep fixedBlankFeed blankTurnsHead
//   oddKeepHead doubledFeed splitPlanes commandI hByte0Two | hByte6
//   pageStartFeed topNozzleSkip marginDivisor borderlessPlainEdgeFlags
//   densityRule densityColourSum unidirectional
const ModeTraits kModeTraits[kModeCount] = {
    /* 0 */ {LKA, 320, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00,  16,   0, 4, 5, DN0, 0, UN0},
    /* 1 */ {LKA, 320, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00,  16,   0, 2, 5, DWT, 1, UN0},
    /* 2 */ {BLK, 320, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x00,  16,   0, 2, 5, DBD, 1, UN0},
    /* 3 */ {TBL,   0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0x00,  16,   0, 2, 5, DWT, 1, UN0},
    /* 4 */ {TBL,   0, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x10,  16,   0, 2, 5, DN0, 0, UN0},
    /* 5 */ {TBL,   0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x00, 208, 192, 2, 7, DCT, 0, UN0},
    /* 6 */ {TBL,   0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x00, 208, 192, 2, 5, DCT, 0, UN0},
    /* 7 */ {TBL,   0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00,  16, 192, 2, 5, DCT, 0, UN0},
    /* 8 */ {TBL,   0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 208, 192, 2, 5, DN0, 0, UN0},
    /* 9 */ {TBL,   0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0x01, 208, 192, 2, 5, DUT, 0, UN0},
    /*10 */ {TBL,   0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0x01, 208, 192, 2, 5, DN0, 0, UN0},
    /*11 */ {LKA,   0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00,  16,   0, 4, 5, DN0, 0, UQ1},
    /*12 */ {LKA,   0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00,  16,   0, 2, 5, DBD, 0, UQ1},
    /*13 */ {TBL,   0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00,  16,   0, 2, 5, DN0, 0, UQ3},
    /*14 */ {TBL, 192, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00,   0,   0, 2, 5, DN0, 0, UN0},
    /*15 */ {TBL,   0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x00, 208, 192, 2, 5, DCT, 0, UN0},
    /*16 */ {TBL,   0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0x00, 208, 192, 2, 5, DSP, 0, UN0},
    /*17 */ {TBL, 192, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x00, 208,   0, 2, 5, DN0, 0, UN0},
    /*18 */ {TBL,   0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00,  16,   0, 2, 5, DWT, 1, UN0},
    /*19 */ {TBL, 192, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x00, 208,   0, 4, 5, DN0, 0, UN0},
};

// Returns a reference to static data, so callers may keep it and need no null check even for a
// mode number that does not exist.
const ModeTraits& ModeTraitsOf(int32_t mode) {
    // The fallback is not all zeros: it keeps the table loop, passMasks 1 and a marginDivisor of
    // 2, so a caller that divides by the latter does not divide by zero.
    static constexpr ModeTraits kNoMode = {TBL, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           0x00, 0, 0, 2, 5, DN0, 0, UN0};
    // Both bounds are tested before the table is indexed. Mode 19 gives the last listed row, while
    // -1 falls back to kNoMode.
    return mode >= 0 && mode < kModeCount ? kModeTraits[mode] : kNoMode;
}

// Rows qualityClass 0..4, columns media column 0..15.
const int16_t kOptionByteTable[kQualityClasses][kMediaColumns] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
};

// Rows qualityClass 0..4, columns mediaClass m0..m12.
const int16_t kHByte4Table[kQualityClasses][kMediaClasses] = {
    //m0 m1 m2 m3 m4 m5 m6 m7 m8 m9 m10 m11 m12
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1},
    {3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 3, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};

// Indexed by media class like kHByte4Table, not by media column as kOptionByteTable is. From
// quality 2 up the rows are equal, with 1 for classes 0, 1, 2 and 10; at quality 1 only class 2
// has it.
const int16_t kHByte5Table[kQualityClasses][kMediaClasses] = {
    //m0 m1 m2 m3 m4 m5 m6 m7 m8 m9 m10 m11 m12
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
    {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
    {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
};

// Rows paper row 0..26, columns media column 0..15.
const uint8_t kFCommandTable[kPaperRows][kMediaColumns] = {
    /* 0 */ {0, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    /* 1 */ {0, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    /* 2 */ {0, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    /* 3 */ {0, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    /* 4 */ {0, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    /* 5 */ {0, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    /* 6 */ {0, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    /* 7 */ {2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    /* 8 */ {2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    /* 9 */ {0, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    /*10 */ {0, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    /*11 */ {0, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    /*12 */ {0, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    /*13 */ {2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    /*14 */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    /*15 */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    /*16 */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    /*17 */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    /*18 */ {2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    /*19 */ {2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    /*20 */ {2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    /*21 */ {2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    /*22 */ {2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    /*23 */ {2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    /*24 */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    /*25 */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    /*26 */ {2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
};

// Two entries per plane, so plane p begins at index 2 * p, and plane 3 has entries 6 and 7. Only
// there do the two values differ, by 144 - 128 = 16; the pairs of the other planes are equal.
const int16_t kHeadColumnBase[kHeadColumnEntries] = {
    1774, 1774,  // plane 0
    1852, 1852,  // plane 1
    1918, 1918,  // plane 2
    128,  144,   // plane 3
    1786, 1786,  // plane 4
    1840, 1840,  // plane 5
    1906, 1906,  // plane 6
};

}  // namespace rasterout
