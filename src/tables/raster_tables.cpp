/*
 * Defines the constant data behind the pass commands. Three of the tables are indexed by print
 * mode, so a row's position is its mode number and a row inserted or moved shifts the meaning of
 * those after it. The order table holds pointers into the five shared orders defined before it, so
 * an edit to one order reaches every mode that points to it.
 */
#include "tables/raster_tables.h"

namespace rasterout {

const uint8_t kColourIdentifier[kPlaneEntries] = {0x11, 0x12, 0x13, 0x10, 0x21, 0x22, 0x23, 0x20};

// The first number says how many entries count; zeros past it are filler, not visits to plane 0.
// kOrderBlack has length 2, so it covers entries 3 and 7 only.
const EntryOrder kOrderBlackThenColour = {5, {3, 7, 0, 1, 2, 0}};
const EntryOrder kOrderColour = {3, {0, 1, 2, 0, 0, 0}};
const EntryOrder kOrderSecondColour = {3, {4, 5, 6, 0, 0, 0}};
const EntryOrder kOrderBlack = {2, {3, 7, 0, 0, 0, 0}};
const EntryOrder kOrderSplitPlanes = {6, {0, 4, 5, 1, 6, 2}};

const EntryOrder* const kEntryOrderByMode[kModeCount] = {
    &kOrderBlackThenColour,  // 0
    &kOrderBlackThenColour,  // 1
    &kOrderBlackThenColour,  // 2
    &kOrderBlackThenColour,  // 3
    &kOrderBlackThenColour,  // 4 (kind-2 passes)
    &kOrderColour,           // 5
    &kOrderColour,           // 6
    &kOrderBlackThenColour,  // 7
    &kOrderColour,           // 8 (kind-2 passes)
    &kOrderSecondColour,     // 9
    &kOrderSecondColour,     // 10
    &kOrderBlack,            // 11
    &kOrderBlack,            // 12
    &kOrderBlack,            // 13
    &kOrderBlackThenColour,  // 14
    &kOrderColour,           // 15
    &kOrderSplitPlanes,      // 16
    &kOrderColour,           // 17
    &kOrderBlackThenColour,  // 18
    &kOrderColour,           // 19
};

namespace {
constexpr HeaderCount Z = HeaderCount::Zero;
constexpr HeaderCount PC = HeaderCount::PassCount;
}  // namespace

// In mode 2 a 192-line pass gives 2, 2, 0 and other passes give 1, 0, 0. In mode 4 a passCount of
// 8 gives 4, 4, with a last byte of 1 unless the pass is of kind 2.
const PassHeaderCounts kPassHeaderCounts[kModeCount] = {
    {PC, PC, Z},                                                    // 0
    {PC, PC, Z},                                                    // 1
    {HeaderCount::TwoOrOne, HeaderCount::TwoOrZero, Z},             // 2
    {PC, PC, Z},                                                    // 3
    {HeaderCount::HalfPassCount, HeaderCount::HalfPassCount, HeaderCount::OneUnlessKind2},  // 4
    {Z, PC, Z},                                                     // 5
    {Z, PC, Z},                                                     // 6
    {PC, PC, Z},                                                    // 7
    {HeaderCount::HalfPassCount, HeaderCount::HalfPassCount, HeaderCount::OneUnlessKind2},  // 8
    {Z, PC, HeaderCount::One},                                      // 9
    {Z, PC, HeaderCount::One},                                      // 10
    {PC, Z, Z},                                                     // 11
    {PC, Z, Z},                                                     // 12
    {PC, Z, Z},                                                     // 13
    {PC, Z, Z},                                                     // 14
    {Z, PC, Z},                                                     // 15
    {Z, PC, HeaderCount::Sixteen},                                  // 16
    {Z, PC, Z},                                                     // 17
    {PC, PC, Z},                                                    // 18
    {Z, PC, Z},                                                     // 19
};

// The first three rows hold the marker -1, which has to be resolved to 7 or 0 by pass height
// before it is used as a byte.
const int8_t kBlackPlaneP1[kModeCount] = {
    kP1SevenFor192, kP1SevenFor192, kP1SevenFor192,  // 0..2
    7, 7, 7, 7, 7, 7, 7, 7,                          // 3..10
    0, 0, 0,                                         // 11..13
    9,                                               // 14
    7, 7, 7, 7, 7,                                   // 15..19
};

// Each run of four phases holds 0, 1, 4 and 5 once, in a different order.
const uint8_t kPhaseCommandByte[16] = {0, 5, 1, 4, 4, 1, 5, 0, 1, 4, 0, 5, 5, 0, 4, 1};

}  // namespace rasterout
