// Which vector instructions the hot paths may use. The portable paths run
// everywhere; on x86-64 the wider ones are taken only when the processor
// (and, for AVX2, the operating system) reports them. The choice is made
// on first use and kept in the instance, since the module keeps no state
// outside its instances; tests set it to run every path on the same input.
#ifndef RASTEROUT_CORE_SIMD_H
#define RASTEROUT_CORE_SIMD_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

enum SimdPath : uint8_t {
    kSimdUnchosen = 0,
    kSimdPortable = 1,  // plain C++ on 64-bit words
    kSimdSse42 = 2,     // SSSE3, SSE4.1, SSE4.2 and POPCNT
    kSimdAvx2 = 3,      // the above with AVX2 and BMI2
    kSimdAvx2Pext = 4,  // the above where PEXT takes a cycle or so (not in
                        // the processors that run it as a long microcode loop)
};

// The widest path this processor supports.
SimdPath DetectSimdPath();

// The instance's path, chosen on first use.
inline SimdPath ChosenSimdPath(OutputInstance& inst) {
    if (inst.simdPath == kSimdUnchosen) inst.simdPath = DetectSimdPath();
    return static_cast<SimdPath>(inst.simdPath);
}

}  // namespace rasterout

#endif  // RASTEROUT_CORE_SIMD_H
