#include "intake/expand.h"

#include "core/random.h"
#include "tables/expansion_tables.h"

namespace rasterout {
namespace {

// Draws divided by this give the pattern variant 0, 1 or 2.
constexpr int32_t kVariantDivisor = 10923;

// Places one pixel of level `level` at bit `shift` of byte i.
inline void PlaceLevel(OutputInstance& inst, int level, int shift, uint8_t* primary, uint8_t* secondary, int32_t i) {
    if (level >= kExpansionLevels) return;  // no pattern: no draw, no dots
    const int variant = NextRandom(inst.randomSeed) / kVariantDivisor;
    primary[i] = static_cast<uint8_t>(primary[i] | (kLevelPatternPrimary[level][variant] << shift));
    if (inst.splitPlaneMode == 1 && secondary != nullptr) {
        secondary[i] = static_cast<uint8_t>(secondary[i] | (kLevelPatternSecondary[level][variant] << shift));
    }
}

}  // namespace

uint16_t ExpandLevels(int16_t /*code*/, uint8_t* primary, uint8_t* secondary, const uint8_t* source, int16_t count,
                      OutputInstance& inst) {
    for (int32_t i = 0; i < count; ++i) {
        primary[i] = 0;
        if (secondary != nullptr) secondary[i] = 0;
        const uint8_t s = source[i];
        if (s == 0) continue;
        const int high = s >> 4;
        const int low = s & 0x0F;
        if (high != 0) PlaceLevel(inst, high, 4, primary, secondary, i);
        if (low != 0) PlaceLevel(inst, low, 0, primary, secondary, i);
    }
    return static_cast<uint16_t>(count);
}

}  // namespace rasterout
