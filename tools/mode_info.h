// What the module makes of a parameter record: the print mode and the
// per-mode values the tool needs to prepare planes for it (planes and bits
// per pixel, line step, resolution, page-edge phases).
//
// This is the tool's one window into the module's internals: it runs the
// module's own job mapping and mode resolution on a scratch instance, so
// the tool never keeps a second copy of the mode tables.
#ifndef RASTEROUT_TOOLS_MODE_INFO_H
#define RASTEROUT_TOOLS_MODE_INFO_H

#include <cstdint>

#include "rasterout/output.h"

namespace rasterout::tool {

constexpr int kPlanes = 7;

struct ModeInfo {
    uint16_t status = 0;     // 0, or the module's status for the combination (0xFF80: none)
    int printMode = 21;
    int colorPrinting = 0;   // 0: black-only (plane 3 alone)
    int mediaClass = 0;
    int qualityClass = 0;
    int modeSlice = 0;
    int passCount = 0;
    int bandHeight = 0;
    int inputBits[kPlanes] = {};   // bits per pixel of the caller's planes; 0 = not sent
    int storedBits[kPlanes] = {};
    int maskedPlane[8] = {};
    int edgeFlags = 0;       // bit 0 top phase, bit 1 bottom phase A, bit 2 final bottom phase
    int unidirectional = 0;
    int doubleFeedUnits = 0;
    int splitPlaneMode = 0;
    int lineStep = 1;        // ring lines per caller line
    int dpiX = 600;          // caller pixels per inch, across
    int dpiY = 600;          // caller lines per inch, down
    int maxLinePixels = 0;   // widest caller line the mode's ring slots hold

    bool supported() const { return status == 0 && printMode != 21; }
};

// Resolves the page's print mode for `params` as OutputInitTwo and
// OutputInitPart would.
ModeInfo DescribeMode(const PrintParams& params);

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_MODE_INFO_H
