// Folder intake: trimming, storing, doubling and level expansion of the
// caller's lines, and the catch-up over blank gaps. It may use pass, mode,
// core and tables. It never writes packets itself, and a refused raster set
// leaves the instance as it was.
//
// Raster intake: stores one PlaneRasterSet in the rings.
#ifndef RASTEROUT_INTAKE_STORE_H
#define RASTEROUT_INTAKE_STORE_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

// Ring lines per caller line: 2 when qualityClass is 0, or 1 with
// mediaClass 0; else 1.
int16_t LineStep(const OutputInstance& inst);

// Stores one set of raster lines: each used plane's entry is trimmed to its
// inked span, prepared for the print mode (plane-3 split, horizontal and
// vertical doubling, level expansion) and written to the plane's ring slot
// with its pass-key offset. The first inked line of a page runs StartPage;
// passes that fell due over the blank lines since the last inked line run
// before the line is stored.
//
// The whole set is checked before anything changes: the line number
// (0..2^27), and every entry that carries data (its span, a non-negative
// lineWidth and rightSkip, a stored form that fits the plane's ring slot, an
// end no further than dot column 15000). A refused set returns StatusBadRaster and
// changes nothing, currentLine included; StatusNoMemory when the expansion work
// buffer cannot be obtained, also with nothing changed.
//
// currentLine: this function sets currentLine = lineStep x lineNumber once
// the set is accepted and leaves it untouched otherwise; a caller that sets
// it before the call restores it when the call returns non-zero.
uint16_t StoreRasterLines(OutputInstance& inst, const PlaneRasterSet* set, int16_t lineStep);

}  // namespace rasterout

#endif
