// Number of set bits of every byte value.
#ifndef RASTEROUT_TABLES_BIT_COUNT_TABLE_H
#define RASTEROUT_TABLES_BIT_COUNT_TABLE_H

#include <cstdint>

namespace rasterout {

// bitCountTable[b] = number of set bits of b.
extern const uint8_t bitCountTable[256];

}  // namespace rasterout

#endif  // RASTEROUT_TABLES_BIT_COUNT_TABLE_H
