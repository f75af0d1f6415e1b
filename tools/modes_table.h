// `rasterout modes`: every parameter combination that has a print mode.
#ifndef RASTEROUT_TOOLS_MODES_TABLE_H
#define RASTEROUT_TOOLS_MODES_TABLE_H

#include <cstdio>
#include <string>

#include "driver.h"

namespace rasterout::tool {

struct ModesRequest {
    bool json = false;
    int16_t paperSizeCode = 3;    // the page-edge phases depend on the paper
    int16_t planeMaskOption = 0;  // the masked planes depend on it
};

ExitCode RunModes(const ModesRequest& request, std::FILE* out);

// Planes a mode takes, e.g. "C2 M2 Y2 K1"; "+cmy" when the levels of
// planes 0..2 also print with the second dot set.
std::string PlaneList(const ModeInfo& info);

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_MODES_TABLE_H
