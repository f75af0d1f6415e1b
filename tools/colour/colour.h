// The colour room: what the tool does to turn image colours into plane
// amounts, and what it knows of the colour that the drops make on paper.
//
// It owns:
// - colorimetry.h: CIELAB, chromatic adaptation and CIEDE2000, the one
//   colorimetry of the tool (the separation, the soft proof and the
//   measurement of print quality judge colour through it);
// - ink_model.h: the ink model (docs/ink-model.md), from drops or volume
//   per area of each ink to CIELAB D50, per print mode and media class;
// - source_colour.h: decoding source rows (grey, RGB, CMYK, with their
//   ICC profiles through LittleCMS 2) to linear-light XYZ D50 or to inks;
// - separation.h: from decoded rows to the amounts of each plane a print
//   mode takes (output conversion built from the ink model, black
//   generation, ink limits, linearisation);
// - the halftoner that turns those amounts into plane lines.
//
// Nothing here calls the module: the print mode's facts come in through
// ModeInfo (mode_info.h).
#ifndef RASTEROUT_TOOLS_COLOUR_COLOUR_H
#define RASTEROUT_TOOLS_COLOUR_COLOUR_H

#include "colour/colorimetry.h"
#include "colour/ink_model.h"

#endif  // RASTEROUT_TOOLS_COLOUR_COLOUR_H
