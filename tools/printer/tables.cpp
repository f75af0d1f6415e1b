#include "printer/tables.h"

namespace rasterout::printer::tables {

namespace {

struct CodeValue {
    int16_t code;
    int8_t value;
};

int Lookup(const CodeValue* table, int size, int16_t code, int otherwise) {
    for (int k = 0; k < size; ++k)
        if (table[k].code == code) return table[k].value;
    return otherwise;
}

// Media families of the media codes the printer knows.
constexpr CodeValue kMediaClass[] = {{1, 2},  {7, 1},  {8, 10}, {15, 4}, {16, 5},  {18, 3},  {22, 4},
                                     {24, 4}, {26, 6}, {27, 7}, {28, 8}, {29, 9}, {36, 11}, {37, 12}};
// Columns of the media codes in the option and paper-feed tables (no code
// has column 7; unknown codes take column 15).
constexpr CodeValue kMediaColumn[] = {{0, 0},  {1, 1},  {7, 2},   {8, 3},   {15, 4},  {16, 5},  {18, 6}, {22, 8},
                                      {24, 8}, {26, 9}, {27, 10}, {28, 11}, {29, 12}, {36, 13}, {37, 14}};

constexpr int N = kNoMode;

// The print modes by quality class (rows) and media family (columns 0..12).
// Black-only printing: only families 0, 1, 5 and 10 are ever asked for it.
constexpr int kBlackModes[5][13] = {
    {11, N, N, N, N, N, N, N, N, N, N, N, N},
    {12, 12, N, N, N, N, N, N, N, N, 12, N, N},
    {12, 13, N, N, N, 13, N, N, N, N, 13, N, N},
    {13, 13, N, N, N, 13, N, N, N, N, 13, N, N},
    {N, N, N, N, N, N, N, N, N, N, N, N, N},
};
// Colour printing, slices 1 and 2 (slice 0 has no mode of its own: only
// the borderless choices print in it).
constexpr int kColourModes[2][5][13] = {
    {
        {19, N, N, N, N, N, N, N, N, N, N, N, N},
        {17, 15, N, N, N, N, N, N, N, 5, 15, N, N},
        {15, 5, 15, 6, 16, 16, 16, 16, 16, 16, 5, N, 16},
        {8, 8, 6, N, 9, 9, 9, 9, 9, 9, 8, 9, 9},
        {N, N, N, N, N, N, 10, N, N, N, N, N, N},
    },
    {
        {0, N, N, N, N, N, N, N, N, N, N, N, N},
        {1, 3, N, N, N, N, N, N, N, 5, 3, N, N},
        {2, 18, 3, 6, 16, 16, 16, 16, 16, 16, 18, N, 16},
        {4, 4, 7, N, 9, 9, 9, 9, 9, 9, 4, 9, 9},
        {N, N, N, N, N, N, 10, N, N, N, N, N, N},
    },
};

// Passes per cycle, mode family, bits per pixel sent and kept (planes 0..2
// / 3 / 4..6), and the masked entries, by print mode. Mode 16 keeps the
// second dot set of its levels on planes 4..6; modes 2 and 16 send their
// masked entries packed through a pass mask.
constexpr ModeRow kModes[20] = {
    {1, 4, {1, 1, 0}, {1, 1, 0}, 0},
    {1, 4, {1, 1, 0}, {1, 1, 0}, 0},
    {2, 4, {2, 1, 0}, {2, 1, 0}, 0x88},
    {2, 4, {2, 1, 0}, {2, 1, 0}, 0},
    {8, 7, {4, 1, 0}, {4, 1, 0}, 0},
    {4, 3, {4, 0, 0}, {4, 0, 0}, 0},
    {6, 3, {4, 0, 0}, {4, 0, 0}, 0},
    {6, 4, {2, 1, 0}, {2, 1, 0}, 0},
    {8, 6, {4, 0, 0}, {4, 0, 0}, 0},
    {12, 3, {0, 0, 4}, {0, 0, 4}, 0},
    {16, 3, {0, 0, 2}, {0, 0, 2}, 0},
    {1, 1, {0, 1, 0}, {0, 1, 0}, 0},
    {1, 1, {0, 1, 0}, {0, 1, 0}, 0},
    {4, 1, {0, 1, 0}, {0, 1, 0}, 0},
    {1, 4, {1, 1, 0}, {1, 1, 0}, 0},
    {2, 3, {2, 0, 0}, {2, 0, 0}, 0},
    {6, 6, {4, 0, 0}, {4, 0, 4}, 0x77},
    {1, 3, {1, 0, 0}, {1, 0, 0}, 0},
    {4, 4, {2, 1, 0}, {2, 1, 0}, 0},
    {1, 3, {1, 0, 0}, {1, 0, 0}, 0},
};

// Firing sets: how many passes of one feed cycle fire a dot of each level
// (index = level 1..8, entry 0 unused). Every key class of a level names
// the same number of passes, so the count does not depend on the dot's key.
// A 1-bit dot is fired by exactly one pass of the cycle.
using Drops = int8_t[9];
// Modes 2, 3 and 15: cyan and magenta one of the two passes for level 1,
// both for level 2; yellow both passes for level 1, none for level 2.
constexpr Drops kTwoPassCM = {0, 1, 2, 0, 0, 0, 0, 0, 0};
constexpr Drops kTwoPassY = {0, 2, 0, 0, 0, 0, 0, 0, 0};
// Mode 18: the same levels over four passes (yellow level 1: two of four).
constexpr Drops kFourPassCM = {0, 1, 2, 0, 0, 0, 0, 0, 0};
constexpr Drops kFourPassY = {0, 2, 0, 0, 0, 0, 0, 0, 0};
// Mode 5: one, two, three or all four of the four passes.
constexpr Drops kMode5 = {0, 1, 2, 3, 4, 0, 0, 0, 0};
// Mode 6: one, two, three or four of the six passes.
constexpr Drops kMode6 = {0, 1, 2, 3, 4, 0, 0, 0, 0};
// Mode 7 (and mode 6 on media family 2 at the highest quality, with 2-bit
// planes): one, two or four of six.
constexpr Drops kMode7 = {0, 1, 2, 4, 0, 0, 0, 0, 0};
// Modes 4, 8 and 16 print every level with both dot sets: the first set
// (planes 0..2) fires nothing for levels 1 and 2, then one, two or three
// passes for each pair of levels; the second set (planes 4..6) one pass for
// odd levels and two for even ones. In modes 4 and 8 each set fires in half
// of the eight passes; mode 16's pattern expansion gives the same counts.
constexpr Drops kFirstSet = {0, 0, 0, 1, 1, 2, 2, 3, 3};
constexpr Drops kSecondSet = {0, 1, 2, 1, 2, 1, 2, 1, 2};
// Mode 9: level L fires in L of the twelve passes.
constexpr Drops kMode9 = {0, 1, 2, 3, 4, 5, 6, 7, 8};
// Mode 10: a line meets eight of the sixteen passes (the head moves an odd
// number of lines between some of them); level 1 fires in one of those,
// level 2 in two.
constexpr Drops kMode10 = {0, 1, 2, 0, 0, 0, 0, 0, 0};

// The nozzle columns' offsets from the carriage's reference, in 1/1200
// inch, two per plane (its even and odd nozzle lines): cyan, magenta,
// yellow, black, and the second set's cyan, magenta, yellow. On a page
// with borders every column fires 256/1200 inch later (the left margin).
constexpr int kNozzleColumn[14] = {1774, 1774, 1852, 1852, 1918, 1918, 128, 144, 1786, 1786, 1840, 1840, 1906, 1906};

// Sheet sizes in 1/600 inch, by paper code.
struct SheetRow {
    int16_t code;
    int width;
    int height;
};
constexpr SheetRow kSheets[] = {
    {3, 4961, 7016},  {4, 7016, 4961},  {13, 5100, 6600}, {14, 6600, 5100}, {20, 2363, 3497},
    {21, 3497, 2363}, {50, 2103, 3000}, {51, 3000, 4205}, {52, 2400, 3600}, {54, 1299, 2149},
    {55, 3000, 4200}, {56, 2103, 6000}, {65, 1275, 2031}, {70, 2400, 4800}, {73, 4800, 6000},
};

// Paper classes of the sheets that have page-edge phases, and where the
// final bottom phase starts on them (in the printer's edge units: twice
// the line under the first nozzle, plus 384) on a borderless page.
constexpr CodeValue kPaperClass[] = {{3, 0},  {8, 1},  {13, 2}, {20, 3}, {50, 4},  {51, 5}, {52, 6},
                                     {55, 7}, {56, 8}, {73, 8}, {54, 9}, {65, 10}, {70, 11}};
constexpr int kFinalPhaseStart[12] = {13768, 11772, 12936, 6728, 5736, 8144, 6936, 8040, 11736, 4034, 3798, 9336};

}  // namespace

int MediaClass(int16_t mediaCode) { return Lookup(kMediaClass, sizeof kMediaClass / sizeof kMediaClass[0], mediaCode, 0); }

int MediaColumn(int16_t mediaCode) {
    return Lookup(kMediaColumn, sizeof kMediaColumn / sizeof kMediaColumn[0], mediaCode, 15);
}

int QualityClass(int16_t qualityCode) {
    switch (qualityCode) {
        case 0: return 4;
        case 5: return 3;
        case 10: return 2;
        case 15: return 1;
        default: return 0;
    }
}

int ModeSlice(int16_t modeSliceCode) {
    switch (modeSliceCode) {
        case 1: return 1;
        case 2: return 0;
        default: return 2;
    }
}

const ModeRow& Mode(int printMode) { return kModes[printMode >= 0 && printMode < 20 ? printMode : 0]; }

int SelectMode(bool colour, int slice, int qualityClass, int mediaClass) {
    if (qualityClass < 0 || qualityClass > 4 || mediaClass < 0 || mediaClass > 12) return kNoMode;
    if (!colour) return kBlackModes[qualityClass][mediaClass];
    if (slice < 1 || slice > 2) return kNoMode;
    return kColourModes[slice - 1][qualityClass][mediaClass];
}

int DotDrops(int printMode, int plane, int code, bool twoBitTables7) {
    if (code <= 0 || plane < 0 || plane >= kPlanes) return 0;
    const ModeRow& row = Mode(printMode);
    const int group = plane < 3 ? 0 : plane == 3 ? 1 : 2;
    int bits = row.inputBits[group];
    // The second dot set of modes 4, 8 and 16 prints the levels of planes 0..2.
    if (bits == 0 && group == 2 && (printMode == 4 || printMode == 8 || printMode == 16)) bits = row.inputBits[0];
    if (twoBitTables7 && group == 0) bits = 2;
    if (bits == 0) return 0;
    if (bits == 1) return code == 1 ? 1 : 0;
    if (code > 8) return 0;
    const int8_t* drops = nullptr;
    if (twoBitTables7 && group == 0) {
        drops = kMode7;
    } else {
        switch (printMode) {
            case 2: case 3: case 15: drops = plane == 2 ? kTwoPassY : kTwoPassCM; break;
            case 18: drops = plane == 2 ? kFourPassY : kFourPassCM; break;
            case 5: drops = kMode5; break;
            case 6: drops = kMode6; break;
            case 7: drops = kMode7; break;
            case 4: case 8: case 16: drops = group == 0 ? kFirstSet : kSecondSet; break;
            case 9: drops = kMode9; break;
            case 10: drops = kMode10; break;
            default: return 0;
        }
    }
    return drops[code];
}

int NozzleColumnShift(int entry, int direction, int qualityClass, bool borderless) {
    if (entry < 0 || entry > 7) return 0;
    const int plane = entry == 7 ? 3 : entry;
    const int value = kNozzleColumn[2 * plane + (entry == 7 ? 1 : 0)] + (borderless ? 0 : 256);
    // The carriage places a column in whole bytes of 300-dpi columns: a
    // quarter of the offset, the black column one more going backwards,
    // down to a multiple of 8; twice that at 600 dots per inch and finer.
    int dots = value / 4 + (plane == 3 && direction == 1 ? 1 : 0);
    dots = (dots / 8) * 8;
    return qualityClass != 0 ? 2 * dots : dots;
}

Sheet SheetOf(int16_t paperSizeCode) {
    for (const SheetRow& s : kSheets)
        if (s.code == paperSizeCode) return Sheet{s.width, s.height, true};
    return Sheet{5400, 5400, false};
}

int TopMarginUnits(int16_t paperSizeCode, bool borderless) {
    int units = borderless ? 0 : 236;
    switch (paperSizeCode) {
        case 46: case 47: case 48: case 49: case 58: case 59: units += 236; break;
        default: break;
    }
    return units;
}

int HeaderColumnShift(int16_t paperSizeCode, bool borderless, int headerDivisor) {
    if (borderless || paperSizeCode < 13 || paperSizeCode > 16) return 0;
    return 142 / headerDivisor;
}

int PageOriginUnits(int printMode) {
    // Line L of a page stands under black row 0 once the paper has travelled
    // 2 L + 640 units beyond the margins. In the modes with a black plane the
    // page-start feed adds 16 lines to the first inked line, and black row
    // 112 (the first row of a 192-row band) prints the line 16 + 192 lines
    // behind the feed; in the modes without one the page-start feed adds 208
    // lines, and colour row 0, 80 rows above black row 0, prints the line
    // 208 + 192 lines behind. Mode 13 prints bands of 320 rows from black row
    // 0, the line 16 + 320 lines behind the feed: its page sits 16 lines
    // lower than the others.
    return printMode == 13 ? 672 : 640;
}

void PageModeBytes(int printMode, bool colour, bool borderless, int16_t mediaCode, int qualityClass, int mediaClass,
                   uint8_t (&bytes)[7]) {
    const bool m0110 = mediaClass == 0 || mediaClass == 1 || mediaClass == 10;
    // Byte 0: 2 for the modes that print colour without a black plane
    // across the whole sheet (and every borderless page), else 1 for
    // black-only and 0 for colour.
    const bool wide = borderless || printMode == 5 || printMode == 6 || printMode == 9 || printMode == 10 ||
                      printMode == 15;
    bytes[0] = static_cast<uint8_t>(wide ? 2 : (colour ? 0 : 1));
    bytes[1] = static_cast<uint8_t>(mediaCode & 0xFF);
    bytes[2] = borderless ? 0x80 : 0;
    bytes[3] = static_cast<uint8_t>(qualityClass);
    // Bytes 4 and 5: by quality class; families 0, 1 and 10 (and family 2
    // for byte 5) differ from the rest.
    int b4 = 0, b5 = 0;
    switch (qualityClass) {
        case 0: break;
        case 1:
            b4 = m0110 ? 0 : 1;
            b5 = mediaClass == 2 ? 1 : 0;
            break;
        case 2:
            b4 = m0110 ? 3 : 1;
            b5 = (m0110 || mediaClass == 2) ? 1 : 0;
            break;
        default:
            b4 = 1;
            b5 = (m0110 || mediaClass == 2) ? 1 : 0;
            break;
    }
    bytes[4] = static_cast<uint8_t>(b4);
    bytes[5] = static_cast<uint8_t>(b5);
    // Byte 6: 0x01 for the modes that print on planes 4..6 alone (9 and 10),
    // 0x10 for the modes that fire both dot sets (4, 8 and 16).
    bytes[6] = (printMode == 9 || printMode == 10) ? 0x01
               : (printMode == 4 || printMode == 8 || printMode == 16) ? 0x10
                                                                          : 0x00;
}

int Resolution(int printMode, int qualityClass) {
    if (printMode == 16) return 1200;
    return qualityClass == 0 ? 300 : 600;
}

uint8_t PaperFeedByte(int16_t paperSizeCode, int16_t mediaCode) {
    const int column = MediaColumn(mediaCode);
    switch (paperSizeCode) {
        // The sheets with a second top margin: 1 for every media.
        case 46: case 47: case 48: case 49: case 58: case 59:
            return 1;
        // Paper codes 1, 2, 3, 8, 9, 13, 15, 26, 27, 42 and 43: media column 0
        // gives 0, column 3 gives 1, every other column 2.
        case 1: case 2: case 3: case 8: case 9: case 13: case 15: case 26: case 27: case 42: case 43:
            return column == 0 ? 0 : column == 3 ? 1 : 2;
        // Every other sheet: media column 3 1, else 2.
        default:
            return column == 3 ? 1 : 2;
    }
}

int EdgeFlags(int printMode, int mediaClass, bool borderless, int16_t paperSizeCode) {
    int flags = 0;
    if (mediaClass == 0 || mediaClass == 1 || mediaClass == 10) {
        flags = borderless ? (printMode == 5 ? 7 : 5) : 0;
    } else if (mediaClass == 2 || mediaClass == 3) {
        flags = 0;
    } else {
        flags = borderless ? 7 : 6;
    }
    // Only the modes with page-edge feeds, on the sheets with paper classes.
    const bool edgeMode = printMode == 5 || printMode == 6 || printMode == 8 || printMode == 9 || printMode == 10 ||
                          printMode == 15 || printMode == 16;
    if (!edgeMode || Lookup(kPaperClass, sizeof kPaperClass / sizeof kPaperClass[0], paperSizeCode, -1) < 0) flags = 0;
    return flags;
}

bool FinalPhaseStart(int printMode, int mediaClass, bool borderless, int16_t paperSizeCode, uint32_t& value) {
    if ((EdgeFlags(printMode, mediaClass, borderless, paperSizeCode) & 4) == 0) return false;
    const int paperClass = Lookup(kPaperClass, sizeof kPaperClass / sizeof kPaperClass[0], paperSizeCode, 0);
    // A page with borders starts the phase 212 units earlier; the `x`
    // command carries the start plus 416 (in doubled units, halved first:
    // the same figure).
    value = static_cast<uint32_t>(kFinalPhaseStart[paperClass] - (borderless ? 0 : 212) + 416);
    return true;
}

int MediaOption(int qualityClass, int16_t mediaCode, bool borderless, bool colour) {
    const int column = MediaColumn(mediaCode);
    int option = qualityClass == 0 ? 0 : (column <= 3 ? 1 : 2);
    if (column == 0 && borderless) option = 2;
    if ((column == 5 || column == 10) && !colour) option = 1;
    return option;
}

}  // namespace rasterout::printer::tables
