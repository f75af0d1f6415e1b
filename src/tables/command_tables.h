// Constant tables of the entry points and the control commands: the two
// call-order transition tables and the density values of the l command.
#ifndef RASTEROUT_TABLES_COMMAND_TABLES_H
#define RASTEROUT_TABLES_COMMAND_TABLES_H

#include <cstdint>

#include "tables/mode_tables.h"

namespace rasterout {

// One row of a call-order table: a transition from-state -> to-state with
// its check result. A terminator row has from = to = -1 (0xFFFF) and a
// negative result.
struct CallOrderRow {
    int16_t from;
    int16_t to;
    int16_t result;
    int16_t zero;
};

constexpr int kCallOrderEvents = 16;       // index entries, one per event number 0..15
constexpr int kNormalCallOrderRows = 22;
constexpr int kAlternateCallOrderRows = 30;

// First row of each event, by event number.
extern const int16_t normalCallOrderIndex[kCallOrderEvents];
extern const CallOrderRow normalCallOrderRows[kNormalCallOrderRows];
extern const int16_t alternateCallOrderIndex[kCallOrderEvents];
extern const CallOrderRow alternateCallOrderRows[kAlternateCallOrderRows];

// Value sent by the l command, by [qualityClass][density class][mediaClass].
constexpr int kDensityClasses = 3;
extern const int16_t bandDensityTable[kQualityClasses][kDensityClasses][kMediaClasses];

}  // namespace rasterout

#endif  // RASTEROUT_TABLES_COMMAND_TABLES_H
