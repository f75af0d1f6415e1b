// The parameter combinations that every print mode is exercised with: one
// row per reachable print mode, plus the borderless and masked variants
// that take other code paths (page-edge phases, mask buffers, level
// expansion). The tests, the fuzz targets and the page benchmark all read
// this one table, so a combination that moves to another mode is mended in
// one place.
//
// Header only and built on the public header alone: the fuzz targets (a
// clang project of their own) and the benchmarks include it as it is.
// Rows keep their order: the api fuzzer's committed seeds pick a row by
// its index, and the page benchmark's checksums go by the row's name.
#ifndef RASTEROUT_TESTS_MODE_CASES_H
#define RASTEROUT_TESTS_MODE_CASES_H

#include <cstdint>
#include <cstring>
#include <ostream>

#include "rasterout/output.h"

namespace testsupport {

struct ModeCase {
    const char* name;    // "mode<N>" and what sets the row apart
    int16_t media;
    int16_t quality;
    int16_t slice;
    int16_t colourMode;  // 1: black only
    int16_t borderless;
    int16_t planeMask;
    int bits[7];         // bits per pixel the caller sends per plane (0 = no entry)
};

// Test output names the case, not its bytes.
inline void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

inline constexpr ModeCase kModeCases[] = {
    {"mode0", 0, 20, 0, 0, 0, 0, {1, 1, 1, 1, 0, 0, 0}},
    {"mode1", 0, 15, 0, 0, 0, 0, {1, 1, 1, 1, 0, 0, 0}},
    {"mode2", 0, 10, 0, 0, 0, 0, {2, 2, 2, 1, 0, 0, 0}},
    {"mode3", 7, 15, 0, 0, 0, 0, {2, 2, 2, 1, 0, 0, 0}},
    {"mode4", 0, 5, 0, 0, 0, 0, {4, 4, 4, 1, 0, 0, 0}},
    {"mode5", 7, 10, 1, 0, 0, 0, {4, 4, 4, 0, 0, 0, 0}},
    {"mode5_borderless", 7, 10, 1, 0, 1, 0, {4, 4, 4, 0, 0, 0, 0}},
    {"mode6", 18, 10, 1, 0, 0, 0, {4, 4, 4, 0, 0, 0, 0}},
    {"mode6_slice1_media2", 1, 5, 1, 0, 0, 0, {2, 2, 2, 0, 0, 0, 0}},
    {"mode7", 1, 5, 0, 0, 0, 0, {2, 2, 2, 1, 0, 0, 0}},
    {"mode8", 0, 5, 1, 0, 0, 0, {4, 4, 4, 0, 0, 0, 0}},
    {"mode8_borderless", 7, 5, 0, 0, 1, 0, {4, 4, 4, 0, 0, 0, 0}},
    {"mode9", 15, 5, 1, 0, 0, 0, {0, 0, 0, 0, 4, 4, 4}},
    {"mode9_borderless", 15, 5, 1, 0, 1, 0, {0, 0, 0, 0, 4, 4, 4}},
    {"mode10", 26, 0, 1, 0, 0, 0, {0, 0, 0, 0, 2, 2, 2}},
    {"mode10_borderless", 26, 0, 1, 0, 1, 0, {0, 0, 0, 0, 2, 2, 2}},
    {"mode11", 0, 20, 0, 1, 0, 0, {0, 0, 0, 1, 0, 0, 0}},
    {"mode12", 0, 15, 0, 1, 0, 0, {0, 0, 0, 1, 0, 0, 0}},
    {"mode13", 7, 10, 0, 1, 0, 0, {0, 0, 0, 1, 0, 0, 0}},
    {"mode15", 0, 10, 1, 0, 0, 0, {2, 2, 2, 0, 0, 0, 0}},
    {"mode15_borderless", 0, 10, 1, 0, 1, 0, {2, 2, 2, 0, 0, 0, 0}},
    {"mode16", 15, 10, 1, 0, 0, 0, {4, 4, 4, 0, 0, 0, 0}},
    {"mode16_masked", 15, 10, 1, 0, 0, 1, {4, 4, 4, 0, 0, 0, 0}},
    {"mode16_borderless", 15, 10, 1, 0, 1, 1, {4, 4, 4, 0, 0, 0, 0}},
    {"mode17", 0, 15, 1, 0, 0, 0, {1, 1, 1, 0, 0, 0, 0}},
    {"mode18", 7, 10, 0, 0, 0, 0, {2, 2, 2, 1, 0, 0, 0}},
    {"mode19", 0, 20, 1, 0, 0, 0, {1, 1, 1, 0, 0, 0, 0}},
};

// The row named `name`, or null.
inline const ModeCase* FindModeCase(const char* name) {
    for (const ModeCase& c : kModeCases)
        if (std::strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

// The parameter record of a case on paper `paper` (3: A4), every other
// field zero.
inline PrintParams ParamsOf(const ModeCase& c, int16_t paper = 3) {
    PrintParams p;
    std::memset(&p, 0, sizeof p);
    p.mediaCode = c.media;
    p.qualityCode = c.quality;
    p.modeSliceCode = c.slice;
    p.paperSizeCode = paper;
    p.borderless = c.borderless;
    p.colorModeCode = c.colourMode;
    p.planeMaskOption = c.planeMask;
    return p;
}

}  // namespace testsupport

#endif  // RASTEROUT_TESTS_MODE_CASES_H
