// The separation the tool has always made, kept so the command and the
// printer application print as before until the colour-managed separation
// takes its place.
#ifndef RASTEROUT_TOOLS_COLOUR_LEGACY_SEPARATION_H
#define RASTEROUT_TOOLS_COLOUR_LEGACY_SEPARATION_H

#include "mode_info.h"

namespace rasterout::tool {

// From `width` pixels of ink (`ink4`: cyan, magenta, yellow, black, 0..1
// each, interleaved) to the plane-major amounts the Halftoner takes
// (`amounts`: kPlanes x width values). A black-only mode prints the
// darkness of every colour (Rec. 601 weights) on plane 3. A mode with a
// black plane takes the grey part of the colours (the least of the three)
// as black; a mode without one prints black as the three colours. Black is
// the source's fourth value only when `hasBlack`. Every plane of an ink
// gets that ink's amount; planes the mode does not take get 0.
void LegacySeparate(const ModeInfo& info, const float* ink4, bool hasBlack, int width, float* amounts);

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_COLOUR_LEGACY_SEPARATION_H
