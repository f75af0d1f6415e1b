// Constant tables of the pass commands: the colour identifier of every
// plane entry, the order in which a pass visits its plane entries, the
// per-mode counts of the pass header, the P1 byte of plane 3's plane
// command, and the phase table of the i command.
#ifndef RASTEROUT_TABLES_RASTER_TABLES_H
#define RASTEROUT_TABLES_RASTER_TABLES_H

#include <cstdint>

#include "tables/mode_tables.h"

namespace rasterout {

constexpr int kPlaneEntries = 8;      // planes 0..6 and entry 7 (odd lines of plane 3)

// Colour identifier of plane entry 0..7, sent in the p command.
extern const uint8_t kColourIdentifier[kPlaneEntries];

// The plane entries of a pass, in the order their commands and data go out.
struct EntryOrder {
    uint8_t length;
    uint8_t entries[6];
};

extern const EntryOrder kOrderBlackThenColour;  // 3, 7, 0, 1, 2
extern const EntryOrder kOrderColour;           // 0, 1, 2
extern const EntryOrder kOrderSecondColour;     // 4, 5, 6
extern const EntryOrder kOrderBlack;            // 3, 7
extern const EntryOrder kOrderSplitPlanes;      // 0, 4, 5, 1, 6, 2

// Entry order of a pass by print mode. Modes 4 and 8 list the order of
// their kind-2 passes here; their other passes use kOrderSecondColour.
extern const EntryOrder* const kEntryOrderByMode[kModeCount];

// How one count byte of the o command is derived.
enum class HeaderCount : uint8_t {
    Zero,            // 0
    One,             // 1
    Sixteen,         // 0x10
    PassCount,       // the instance's passCount
    HalfPassCount,   // passCount / 2
    TwoOrOne,        // 2 for a 192-line pass, else 1
    TwoOrZero,       // 2 for a 192-line pass, else 0
    OneUnlessKind2,  // 1 when the pass's passKind is not 2, else 0
};

// The A, B and K bytes of the o command.
struct PassHeaderCounts {
    HeaderCount a;
    HeaderCount b;
    HeaderCount k;
};
extern const PassHeaderCounts kPassHeaderCounts[kModeCount];

// P1 of the p command of entries 3 and 7 by print mode; kP1SevenFor192
// stands for 7 on a 192-line pass and 0 otherwise.
constexpr int8_t kP1SevenFor192 = -1;
extern const int8_t kBlackPlaneP1[kModeCount];

// Third payload byte of the i command, by passPhase.
extern const uint8_t kPhaseCommandByte[16];

}  // namespace rasterout

#endif  // RASTEROUT_TABLES_RASTER_TABLES_H
