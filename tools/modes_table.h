// `rasterout modes`: every parameter combination that has a print mode.
#ifndef RASTEROUT_TOOLS_MODES_TABLE_H
#define RASTEROUT_TOOLS_MODES_TABLE_H

#include <cstdio>
#include <string>
#include <vector>

#include "exit_codes.h"
#include "mode_info.h"
#include "options.h"

namespace rasterout::tool {

struct ModesRequest {
    bool json = false;
    int16_t paperSizeCode = 3;    // the page-edge phases depend on the paper
    int16_t planeMaskOption = 0;  // the masked planes depend on it
};

ExitCode RunModes(const ModesRequest& request, std::FILE* out);

// One parameter combination that has a print mode, as `modes` lists it.
struct Combination {
    JobOptions options;     // media, quality, black only, slice, borderless (and the request's paper and mask)
    const char* media;      // names of the codes
    const char* quality;
    const char* slice;      // "any" for a black-only mode
    ModeInfo info;
};
// Every combination of the named media, qualities, inks, slices and borders
// that resolves to a print mode; a black-only request that the module turns
// into colour, and a black-only mode's other slices, are left out (they
// repeat a row).
std::vector<Combination> SupportedCombinations(int16_t paperSizeCode, int16_t planeMaskOption);

// Planes a mode takes, e.g. "C2 M2 Y2 K1"; "+cmy" when the levels of
// planes 0..2 also print with the second dot set.
std::string PlaneList(const ModeInfo& info);

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_MODES_TABLE_H
