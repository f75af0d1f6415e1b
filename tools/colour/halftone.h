// Separation and halftoning: from rows of CMYK ink to the packed plane
// lines the print mode takes.
//
// Planes and inks: plane 3 is black; planes 0, 1, 2 are cyan, magenta,
// yellow; planes 4, 5, 6 are cyan, magenta, yellow of the printer's second
// dot set. Modes 4, 8 and 16 take levels on planes 0..2 only and print each
// level with dots of both sets; modes 9 and 10 take the colours on planes
// 4..6 alone.
//
// A black-only mode prints the darkness of every colour on plane 3. A mode
// with a black plane takes the grey part of the colours (the least of the
// three inks) as black; a mode without one prints black as the three colours.
// One-bit planes are halftoned by error diffusion; planes of 2 or 4 bits by
// a multi-level error diffusion onto the levels the mode prints.
#ifndef RASTEROUT_TOOLS_COLOUR_HALFTONE_H
#define RASTEROUT_TOOLS_COLOUR_HALFTONE_H

#include <cstdint>
#include <vector>

#include "mode_info.h"

namespace rasterout::tool {

// One printable code of a plane and its share of full ink (0..1).
struct Level {
    uint8_t code;
    float amount;
};

// The codes a plane prints in the mode, by increasing ink; code 0 first.
// Codes whose level prints no drop in any pass are left out. A one-bit
// plane has codes 0 and 1. Ink is counted in drops over the feed cycle; a
// drop of the second dot set counts as half a drop.
std::vector<Level> PlaneLevels(const ModeInfo& info, int plane);

// 0 cyan, 1 magenta, 2 yellow, 3 black.
inline int PlaneInk(int plane) { return plane % 4; }

// Turns page rows into packed plane lines, one row after the other
// (the diffusion carries its error from row to row).
class Halftoner {
public:
    Halftoner(const ModeInfo& info, int width);

    // `ink` holds 4 x width values (cyan, magenta, yellow, black; see
    // PageSource); `sourceHasBlack` tells whether black is a separate ink.
    void Row(const float* ink, bool sourceHasBlack);

    // The packed line of a plane the mode takes (most significant bits first).
    const std::vector<uint8_t>& Line(int plane) const { return planes_[plane].packed; }
    int width() const { return width_; }

private:
    struct Plane {
        int bits = 0;
        std::vector<Level> levels;
        std::vector<uint8_t> packed;
        std::vector<float> error;      // this row's incoming error, width + 2
        std::vector<float> nextError;  // next row's, width + 2
    };

    void Separate(const float* ink, bool sourceHasBlack, int x, float (&out)[4]) const;

    ModeInfo info_;
    int width_;
    bool leftToRight_ = true;
    Plane planes_[kPlanes];
};

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_COLOUR_HALFTONE_H
