#include "core/simd.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#define RASTEROUT_X86_CPUID 1
#endif

namespace rasterout {

#if defined(RASTEROUT_X86_CPUID)
namespace {

// AMD processors before family 19h run PEXT and PDEP in microcode, tens to
// hundreds of cycles each.
bool SlowPext() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d) == 0) return true;
    const bool amd = (b == 0x68747541u && d == 0x69746E65u && c == 0x444D4163u) ||  // AuthenticAMD
                     (b == 0x6F677948u && d == 0x6E65476Eu && c == 0x656E6975u);   // HygonGenuine
    if (!amd) return false;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return true;
    unsigned family = (a >> 8) & 0xFu;
    if (family == 0xFu) family += (a >> 20) & 0xFFu;
    return family < 0x19u;
}

}  // namespace
#endif

SimdPath DetectSimdPath() {
#if defined(RASTEROUT_X86_CPUID)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return kSimdPortable;
    const bool sse42 = (c & bit_SSSE3) && (c & bit_SSE4_1) && (c & bit_SSE4_2) && (c & bit_POPCNT);
    if (!sse42) return kSimdPortable;
    // AVX2 needs the operating system to save the upper register halves
    // (XCR0 bits 1 and 2).
    if ((c & bit_OSXSAVE) && (c & bit_AVX)) {
        unsigned lo = 0, hi = 0;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        if ((lo & 6u) == 6u && __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX2) && (b & bit_BMI2)) {
            return SlowPext() ? kSimdAvx2 : kSimdAvx2Pext;
        }
    }
    return kSimdSse42;
#else
    return kSimdPortable;
#endif
}

}  // namespace rasterout
