// The separation: from decoded source rows (XYZ D50 or inks) to the amount
// of ink each plane of a print mode lays, in the units the halftoner takes.
//
// Colours go to the printer through a table built from the ink model
// (colour/ink_model.h) once per print mode, media class and rendering
// intent, and kept for the process: a grid over CIELAB (media-relative:
// the source white lands on the paper) whose nodes hold the plane amounts
// that the model prints closest to the node's colour after the intent's
// mapping. The rules the table keeps (docs/ink-model.md, "Separation"):
// - black begins only where all three colours pass 45 % of their coverage
//   (darker midtones; none in highlights or skin) and reaches full black
//   with full colour under it (rich black) in the shadows;
// - no ink above the media's per-ink limit, all inks together never above
//   its total limit (modes without a black plane build their darkest
//   neutral within it);
// - the amounts go through each mode's own level volumes, so a grey ramp
//   prints with lightness following the input's in every mode.
// A CMYK source keeps its inks as given within the limits where the mode
// has all four inks, with colour put under black in the 300-dpi modes whose
// black fires on half the dot positions. Black-only modes take the
// lightness L* of every colour.
#ifndef RASTEROUT_TOOLS_COLOUR_SEPARATION_H
#define RASTEROUT_TOOLS_COLOUR_SEPARATION_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "colour/ink_model.h"
#include "colour/row_encoding.h"
#include "colour/separation_row.h"
#include "colour/source_colour.h"
#include "mode_info.h"

namespace rasterout::tool {

struct SeparationSettings {
    RenderingIntent intent = RenderingIntent::Perceptual;
    // A measured printer profile (ICC, output class, CMYK or RGB device
    // space) used instead of the model's table: colours go through it to
    // its device values, which are then laid as inks given (within the
    // limits). Empty: the model's table.
    std::vector<uint8_t> printerProfile;
};

class Separator {
public:
    Separator(const ModeInfo& info, const SeparationSettings& settings, int width);
    ~Separator();
    Separator(const Separator&) = delete;
    Separator& operator=(const Separator&) = delete;

    // `row4`: 4 x width floats as `encoding` says. Writes kPlanes x width
    // amounts, plane-major (amounts[p * width + x]), 0..1 in the units of
    // PlaneLevels (1 = the plane's top level); planes the mode does not
    // take get 0.
    void Row(const float* row4, RowEncoding encoding, float* amounts);

    // Why the printer profile was not used ("" when it was or none given).
    const std::string& warning() const { return warning_; }
    int width() const { return width_; }

    struct Tables;

private:
    void Pixel(const float* v, RowEncoding encoding, float out[colour::kInks]) const;

    ModeInfo info_;
    int width_;
    std::string warning_;
    std::shared_ptr<const Tables> tables_;
    colour::XyzRowTables xyzRow_;  // the common case's view of the tables
    struct Profile;
    std::unique_ptr<Profile> profile_;
};

// How far (CIEDE2000) a media-relative colour lies from the closest
// colour the mode prints on its media through the ink model and the
// separation's rules (0 inside the gamut, up to the solver's tolerance).
double GamutDistance(const ModeInfo& info, const colour::Lab& mediaRelative);

// The ink model's media-relative CIELAB of plane amounts as the separation
// hands them to the halftoner (the paper is L* 100, a* = b* = 0).
colour::Lab PrintedColour(const ModeInfo& info, const float amounts[kPlanes]);

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_COLOUR_SEPARATION_H
