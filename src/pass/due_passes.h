// The one driver of due passes: OutputProduceTwo after a line, OutputFlush
// at the end of a page, and the intake's catch-up over blank lines all run
// their passes through RunDuePasses.
#ifndef RASTEROUT_PASS_DUE_PASSES_H
#define RASTEROUT_PASS_DUE_PASSES_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

// What makes the next pass due.
enum class DueUntil : int8_t {
    LinesSincePass,  // linesSincePass has reached passInterval
    LinesOwed,       // `lines` (blank ring lines not yet passed over) has reached passInterval
    HeadPast,        // the head is still above `headEnd`
};

struct DuePasses {
    DueUntil until;
    int64_t lines;    // LinesOwed: lines left, less each pass's interval as it runs
    int64_t headEnd;  // HeadPast: the ring line the head must reach
};

// Runs passes while one is due. A pass that fails is noted in callStatus
// and the run goes on: the pass state has moved on all the same, and the
// passes after it release the ring lines the next lines are stored in. A
// pass that leaves the pass state as it was would be run again with the
// same result forever, so the run stops there. Returns kStatusOk, or the
// status of the first pass that failed.
uint16_t RunDuePasses(OutputInstance& inst, DuePasses& due);

}  // namespace rasterout

#endif  // RASTEROUT_PASS_DUE_PASSES_H
