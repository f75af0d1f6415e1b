// What the module makes of a parameter record (its ModeFacts), and what the
// tool derives from them to prepare planes: line step, resolution, widest
// line, and the message naming what a job without a mode could print.
//
// The facts come from the module's own job mapping and mode resolution
// (api/mode_facts.h, the tool's one window into the module's internals),
// so the tool never keeps a second copy of the mode tables.
#ifndef RASTEROUT_TOOLS_MODE_INFO_H
#define RASTEROUT_TOOLS_MODE_INFO_H

#include <cstdint>

#include <string>

#include "mode_facts.h"
#include "options.h"
#include "rasterout/output.h"

namespace rasterout::tool {

constexpr int kPlanes = kModeFactPlanes;

struct ModeInfo : ModeFacts {
    int lineStep = 1;        // ring lines per caller line
    int dpiX = 600;          // caller pixels per inch, across
    int dpiY = 600;          // caller lines per inch, down
    int maxLinePixels = 0;   // widest caller line the mode's ring slots hold

    bool supported() const { return status == 0 && printMode != 21; }
};

// Resolves the page's print mode for `params` as OutputInitTwo and
// OutputInitPart would.
ModeInfo DescribeMode(const PrintParams& params);

// One line naming what is supported for the media and quality of a job
// whose combination has no print mode.
std::string UnsupportedMessage(const JobOptions& options, const ModeInfo& info);

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_MODE_INFO_H
