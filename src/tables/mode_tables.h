// Folder tables: constant tables only, one file per owning subsystem, and
// the lookups that index them. It includes nothing from the other folders
// and holds no state. Every fact that depends on the print mode is a row
// here (kModeTable, kModeTraits), never a test of the mode's number.
//
// Constant tables of print-mode configuration: the code mappings of the
// parameter record, the two mode selection tables, the per-mode table, the
// per-mode behaviour traits, the small lookup tables of the mode
// resolution, the f command table and the head column base values.
#ifndef RASTEROUT_TABLES_MODE_TABLES_H
#define RASTEROUT_TABLES_MODE_TABLES_H

#include <cstdint>

namespace rasterout {

constexpr int kModeCount = 20;         // print modes 0..19
constexpr int kUnsupportedMode = 21;   // no print mode for the combination
constexpr int kQualityClasses = 5;     // qualityClass 0..4
constexpr int kMediaClasses = 13;      // mediaClass 0..12
constexpr int kModeSlices = 3;         // modeSlice 0..2
constexpr int kMediaColumns = 16;      // media column 0..15
constexpr int kPaperRows = 27;         // rows of the f command table
constexpr int kHeadColumnEntries = 14; // two nozzle columns per plane

// A code and the value it maps to; codes not listed map to a default.
struct CodeMapping {
    int16_t code;
    int16_t value;
};

// mediaCode -> mediaClass (any other code: 0).
extern const CodeMapping kMediaClassMap[14];
// mediaCode -> media column (any other code: 15).
extern const CodeMapping kMediaColumnMap[15];
// paperSizeCode -> row of the f command table (any other code: 26).
extern const CodeMapping kPaperRowMap[26];

// Black-only modes by [qualityClass][mediaClass].
extern const int8_t kBlackModeTable[kQualityClasses][kMediaClasses];
// Colour modes by [modeSlice][qualityClass][mediaClass].
extern const int8_t kColourModeTable[kModeSlices][kQualityClasses][kMediaClasses];

// One row of the per-mode table. Planes 0..2 share one value, planes 4..6
// another; the bits per pixel are given as {planes 0..2, plane 3, planes 4..6}.
struct ModeRow {
    int16_t passCount;
    int16_t bandHeight;
    int16_t modeFamily;
    int16_t inputBitsPerPixel[3];
    int16_t storedBitsPerPixel[3];
    int16_t maskedPlane[8];  // entries 0..6 planes, entry 7 the second half of plane 3
    int16_t passDensityCheck;
};
extern const ModeRow kModeTable[kModeCount];

// How the passes of a mode are scheduled.
enum class PassLoopKind : int8_t {
    Table,       // feed and offset sequences, page-edge phases
    Lookahead,   // one band per pass, placed by scanning the rings ahead
    BlackBands,  // two passes per cycle, 192-line passes with a masked plane 3
};

// The rule by which a heavy pass is printed in parts.
enum class DensityRule : int8_t {
    None,
    Weighted,        // colour + 2.5 x plane 3 per column bucket, 192-line passes only
    BandDependent,   // weighted in 192-line passes, plane 3 alone in 320-line ones
    ColourTotal,     // the colour dots of the whole pass
    UpperTotal,      // the dots of planes 4..6 over the whole pass
    SplitPlaneLoad,  // 0.6 x the second dot set + the first, over the whole pass
};

// Which pages print unidirectionally.
enum class UnidirectionalRule : int8_t {
    Never,
    MediaOneOrTenAtQualityOne,   // mediaClass 1 or 10 at qualityClass 1
    AnyButMediaZeroAtQualityThree,  // mediaClass other than 0 at qualityClass 3
};

// What a print mode does differently from the others, one row per mode:
// every behaviour that depends on the print mode reads it here rather than
// testing the mode's number.
struct ModeTraits {
    PassLoopKind passLoop;
    int16_t passBandHeight;       // band height of every pass; 0: the mode row's
    bool fixedBand;               // every pass moves the head one whole band
    bool passMasks;               // passes start with the pass mask switch on
    bool alternatingPassKinds;    // passes alternate kinds 2 and 3, each a half cycle
    bool halfCycleKeys;           // one-bit planes select keys over half cycles
    bool levelTables;             // the colour planes carry level codes
    bool blackMaskSwitch;         // plane 3's mask tile is halved while it is masked
    bool offsetStep;              // the head moves by the offset sequence
    bool fixedBlankFeed;          // a pass without dots feeds one 192-line band
    bool blankPassTurnsHead;      // a pass without dots flips the print direction
    bool oddPassesKeepHead;       // odd pass phases keep the previous passHeadLine
    bool doubledFeed;             // feed units are doubled (two ring lines per unit)
    bool splitPlanes;             // planes 0..2 also fill planes 4..6
    bool commandI;                // every pass ends with an i command
    bool hByte0Two;               // byte 0 of the h command is always 2
    uint8_t hByte6;               // byte 6 of the h command
    int16_t pageStartFeed;        // feed units added to the page's first feed
    int16_t topNozzleSkip;        // nozzle lines unused at the top in the top-edge phase
    int8_t marginDivisor;         // divisor of the pass header's column margins
    uint8_t borderlessPlainEdgeFlags;  // edge flags of borderless pages on plain media
    DensityRule densityRule;
    bool densityColourSum;        // a pass whose colour dots reach 1032192 prints in parts
    UnidirectionalRule unidirectional;
};
extern const ModeTraits kModeTraits[kModeCount];

// The traits of `mode`; a mode outside 0..19 has those of no mode in
// particular (table-driven passes with the pass mask switch on, no level
// tables, no page-start feed, no density check).
const ModeTraits& ModeTraitsOf(int32_t mode);

// mediaOptionByte by [qualityClass][media column].
extern const int16_t kOptionByteTable[kQualityClasses][kMediaColumns];
// Bytes 4 and 5 of the h command by [qualityClass][mediaClass].
extern const int16_t kHByte4Table[kQualityClasses][kMediaClasses];
extern const int16_t kHByte5Table[kQualityClasses][kMediaClasses];

// The f command byte by [paper row][media column].
extern const uint8_t kFCommandTable[kPaperRows][kMediaColumns];

// Head column base values in 1/1200 inch, entry 2p and 2p+1 for plane p.
extern const int16_t kHeadColumnBase[kHeadColumnEntries];

}  // namespace rasterout

#endif  // RASTEROUT_TABLES_MODE_TABLES_H
