// The one internal header meant for the programs around the module (the
// command-line tool, the printer application, the page benchmark): what
// the module makes of a parameter record, without opening a job. It
// includes only the public header, so that the library's other headers
// stay private to it.
#ifndef RASTEROUT_API_MODE_FACTS_H
#define RASTEROUT_API_MODE_FACTS_H

#include <cstdint>

#include "rasterout/output.h"

namespace rasterout {

constexpr int kModeFactPlanes = 7;

// The facts of a parameter record's page: its print mode and what the mode
// asks of the caller's planes.
struct ModeFacts {
    uint16_t status = 0;     // StatusOk, or the module's status for the combination (StatusNotSupported: none)
    int printMode = 21;      // 0..19; 21 when the combination has no mode
    int colorPrinting = 0;   // 0: black-only (plane 3 alone)
    int mediaClass = 0;
    int qualityClass = 0;
    int modeSlice = 0;
    int passCount = 0;
    int bandHeight = 0;
    int inputBits[kModeFactPlanes] = {};   // bits per pixel of the caller's planes; 0 = not sent
    int storedBits[kModeFactPlanes] = {};
    int maskedPlane[8] = {};
    int edgeFlags = 0;       // bit 0 top phase, bit 1 bottom phase A, bit 2 final bottom phase
    int unidirectional = 0;
    int doubleFeedUnits = 0;
    int splitPlaneMode = 0;
};

// Resolves the page's print mode for `params` as OutputInitTwo and
// OutputInitPart would, on a scratch instance. Returns facts.status:
// StatusOk, StatusNotSupported when the combination has no mode, or
// StatusNoMemory when the scratch instance could not be obtained.
uint16_t DescribeModeFacts(const PrintParams& params, ModeFacts& facts);

}  // namespace rasterout

#endif  // RASTEROUT_API_MODE_FACTS_H
