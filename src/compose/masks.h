// Level tables, pass masks and compaction of masked planes.
#ifndef RASTEROUT_COMPOSE_MASKS_H
#define RASTEROUT_COMPOSE_MASKS_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

void BuildLevelTables(int plane, PassDescriptor& pass, const OutputInstance& inst);
void FillPassMask(const PassDescriptor& pass, const OutputInstance& inst, uint8_t* buffer, int plane);
// Packs the source bits selected by the mask into destination (which holds
// destinationSize bytes). Returns 0.
int CompactByMask(uint8_t* destination, int32_t destinationSize, const uint8_t* source, const PassDescriptor& pass,
                  int plane, const OutputInstance& inst, const uint8_t* mask, int32_t size);

}  // namespace rasterout

#endif
