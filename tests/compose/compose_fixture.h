// A zeroed instance and pass for the composition tests.
#ifndef RASTEROUT_TESTS_COMPOSE_FIXTURE_H
#define RASTEROUT_TESTS_COMPOSE_FIXTURE_H

#include <memory>

#include "core/instance.h"
#include "tables/bit_count_table.h"
#include "tables/pass_key_table.h"

namespace composetest {

// make_unique value-initialises the instance, so a test sets only the further fields it needs,
// such as bandBytes and simdPath for CompactByMask.
inline std::unique_ptr<rasterout::OutputInstance> NewInstance() {
    auto inst = std::make_unique<rasterout::OutputInstance>();
    inst->passKeys = rasterout::passKeyTable;
    inst->bitCounts = rasterout::bitCountTable;
    inst->maskTileWidth = 64;
    return inst;
}

// Nothing is preset here: Bench fills in band height, kind and line range itself.
inline std::unique_ptr<rasterout::PassDescriptor> NewPass() { return std::make_unique<rasterout::PassDescriptor>(); }

}  // namespace composetest

#endif
