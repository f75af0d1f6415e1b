// The ink model: what a print mode's drops put on paper, as CIELAB (D50).
//
// Pure physics, no module code: docs/ink-model.md states every number and
// formula, so that the model can be implemented again from the document.
// In short: each plane fires drops of a known volume; the volume per mm^2
// of each ink (planes 0/4 cyan, 1/5 magenta, 2/6 yellow, 3 black) becomes
// an area coverage through the media's spread and saturation; the
// coverages combine as Demichel weights over the 16 Neugebauer primaries
// with a Yule-Nielsen factor, per band (linear ROMM RGB channel).
//
// The separation inverts this model; the soft proof renders drop counts
// through it; the measurement program reads print quality through it.
#ifndef RASTEROUT_TOOLS_COLOUR_INK_MODEL_H
#define RASTEROUT_TOOLS_COLOUR_INK_MODEL_H

#include <vector>

#include "colour/colorimetry.h"
#include "mode_info.h"

namespace rasterout::tool::colour {

// Inks: 0 cyan, 1 magenta, 2 yellow, 3 black. Plane p carries ink p % 4.
constexpr int kInks = 4;

// A media class's paper and inks, and the limits the separation keeps on it.
struct MediaModel {
    const char* name = "";       // the media set's name (docs/ink-model.md)
    Lab paper;                   // the bare paper
    Lab solid[kInks];            // each ink alone at full coverage on this paper
    double spread = 0;           // mm^2 of paper a volume unit covers (coverage = 1 - exp(-spread * V))
    double saturation = 0;       // volume units per mm^2 of one ink past which the paper takes no more
    double yuleNielsen = 1;      // Yule-Nielsen n
    double surface = 0;          // reflectance factor of the surface, which no ink layer filters
    double totalLimit = 0;       // most volume units per mm^2 of all inks together
    double inkLimit = 0;         // most volume units per mm^2 of one ink
};

// What the model needs of a print mode.
struct ModeModel {
    // One printable code of a caller plane: its amount in the units of
    // PlaneLevels (1 = the top level) and the volume units it lays per
    // page-grid position (drops of both dot sets for modes that print a
    // level with both).
    struct LevelVolume {
        double amount = 0;
        double volume = 0;
        int code = 0;
    };
    int printMode = 21;
    double dropVolume[kPlanes] = {};  // volume units of one drop of each plane
    double topDrops[kPlanes] = {};    // drops per page-grid position at a caller plane's top level; 0: plane not taken
    double gridXmm = 0;               // pitch of the page grid (the virtual printer's page columns and lines), mm
    double gridYmm = 0;
    std::vector<LevelVolume> levels[kPlanes];  // per caller plane, by increasing amount, code 0 first; empty: not taken
};

// The media set of a media class (0..12); classes whose paper is unknown
// share one set.
const MediaModel& MediaFor(int mediaClass);
// The mode facts the model needs for a resolved print mode.
ModeModel ModeFor(const ModeInfo& info);

class InkModel {
public:
    InkModel(const ModeModel& mode, const MediaModel& media);
    // For a resolved print mode on its media class.
    explicit InkModel(const ModeInfo& info);

    const ModeModel& mode() const { return mode_; }
    const MediaModel& media() const { return media_; }

    // Volume units per mm^2 of each ink from the mean drops per page-grid
    // position of each plane over an area (what the virtual printer counts).
    void VolumeFromDrops(const double drops[kPlanes], double volume[kInks]) const;
    // Volume units per mm^2 of each ink from plane amounts in the units of
    // PlaneLevels (1 = the plane's top level), as the separation hands them
    // to the halftoner.
    void VolumeFromAmounts(const float amounts[kPlanes], double volume[kInks]) const;
    // The volume per mm^2 caller plane `plane` lays at `amount` (between
    // two levels the halftoner mixes them, so the volume is interpolated),
    // and the inverse; TopVolume is the volume at amount 1.
    double PlaneVolume(int plane, double amount) const;
    double AmountOfVolume(int plane, double volume) const;
    double TopVolume(int plane) const;
    // Page-grid positions per mm^2.
    double PositionsPerMm2() const;

    // Area coverage 0..1 of each ink from its volume per mm^2.
    void Coverage(const double volume[kInks], double coverage[kInks]) const;
    // The colour of an area whose inks cover `coverage` of it (Demichel
    // weights over the Neugebauer primaries, Yule-Nielsen).
    Xyz XyzOfCoverage(const double coverage[kInks]) const;
    Lab LabOfCoverage(const double coverage[kInks]) const { return XyzToLab(XyzOfCoverage(coverage)); }
    // The colour of an area with `volume` units per mm^2 of each ink.
    Lab LabOfVolume(const double volume[kInks]) const;
    // CIELAB relative to this media's paper (XYZ scaled by D50 / paper):
    // the paper is L* 100, a* = b* = 0. The separation aims at, and the
    // print-quality figures compare, these.
    Lab RelativeLab(const Xyz& xyz) const;

private:
    ModeModel mode_;
    MediaModel media_;
    double primaries_[16][3];  // reflectance per band; bit i set: ink i present
    double roots_[16][3];      // primaries_ to the power 1 / n
};

}  // namespace rasterout::tool::colour

#endif  // RASTEROUT_TOOLS_COLOUR_INK_MODEL_H
