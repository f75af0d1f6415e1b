// Level tables of multi-bit planes, pass masks of masked planes, and the
// compaction of a masked plane's dots down to the ones its mask keeps.
#ifndef RASTEROUT_COMPOSE_MASKS_H
#define RASTEROUT_COMPOSE_MASKS_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

// Fills the pass's level tables for plane `plane`: levelTable, or the four
// splitLevelTables in doubled feed units. [level][key] = 1 when a dot of
// that code and pass key prints in this pass. Plane 3 keeps its table.
void BuildLevelTables(int plane, PassDescriptor& pass, const OutputInstance& inst);

// Fills the pass mask of masked plane `plane` (0..3) from the mask
// patterns, shifted by maskShift in the page-edge phases and mirrored in
// reverse printing. Writes only inside buffer[0 .. bandBytes - 1].
void FillPassMask(const PassDescriptor& pass, const OutputInstance& inst, uint8_t* buffer, int plane);

// ORs the bits of source[0 .. size - 1] that the mask selects, packed, into
// the zero-filled destination (destinationSize bytes): every 4 source bytes
// whose mask group selects 16 bits become one little-endian 16-bit word.
// Trailing zero source bytes are not processed. Never writes outside the
// destination. Returns 0.
int CompactByMask(uint8_t* destination, int32_t destinationSize, const uint8_t* source, const PassDescriptor& pass,
                  int plane, const OutputInstance& inst, const uint8_t* mask, int32_t size);

}  // namespace rasterout

#endif
