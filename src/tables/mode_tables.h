// Constant tables of print-mode configuration: the code mappings of the
// parameter record, the two mode selection tables, the per-mode table, the
// small lookup tables of the mode resolution, the f command table and the
// head column base values.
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
