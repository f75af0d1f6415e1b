// The pass key of every dot position of a stored line.
#ifndef RASTEROUT_TABLES_PASS_KEY_TABLE_H
#define RASTEROUT_TABLES_PASS_KEY_TABLE_H

#include <cstdint>

namespace rasterout {

// 10800 pass keys, each 0..239; a line takes consecutive keys from its own
// start offset.
extern const uint8_t passKeyTable[10800];

}  // namespace rasterout

#endif  // RASTEROUT_TABLES_PASS_KEY_TABLE_H
