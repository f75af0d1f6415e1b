// Folder mode: the parameter record, print-mode resolution, the derived
// sequences and edge limits, ring sizing. It may use core and tables. It
// never emits or schedules passes; every per-mode fact it hands on comes
// from the tables (kModeTable, kModeTraits, the sequence tables).
//
// Print-mode resolution: one of the print modes 0..19 for the page, and
// every per-mode value the rest of the module reads.
#ifndef RASTEROUT_MODE_RESOLVE_H
#define RASTEROUT_MODE_RESOLVE_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

// StatusOk, or StatusNotSupported (printMode = 21, nothing else changed) when the combination
// has no print mode.
uint16_t ResolvePrintMode(OutputInstance& inst, const PrintParams& params);

}  // namespace rasterout

#endif
