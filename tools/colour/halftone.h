// Halftoning: from the wanted ink of every plane to the packed plane lines
// the print mode takes.
//
// Planes and inks: plane 3 is black; planes 0, 1, 2 are cyan, magenta,
// yellow; planes 4, 5, 6 are cyan, magenta, yellow of the printer's second
// dot set. Modes 4, 8 and 16 take levels on planes 0..2 only and print each
// level with dots of both sets; modes 9 and 10 take the colours on planes
// 4..6 alone.
//
// Every plane, one-bit or multi-level, is halftoned by serpentine error
// diffusion whose threshold is modulated by a fixed pseudo-random field:
// the quantiser picks between the two levels around the wanted amount, so
// a light tint places its first dots at its edge instead of after the
// error has built up over many lines, a 50 % or 33 % tint shows no regular
// lattice, and the texture stays the same on both sides of an exact level
// of a multi-level plane. The colour planes are placed first; black then
// prefers the positions the colours left white, so a black dot does not
// fall on a colour dot while paper beside it is still bare. Output is a
// pure function of the amounts, row after row: the same rows give the same
// bytes on every platform.
#ifndef RASTEROUT_TOOLS_COLOUR_HALFTONE_H
#define RASTEROUT_TOOLS_COLOUR_HALFTONE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "mode_info.h"

namespace rasterout::tool {

// One printable code of a plane and its share of the plane's top level (0..1).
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

// Turns rows of wanted ink into packed plane lines, one row after the
// other (the diffusion carries its error from row to row, so rows go in
// page order from the top).
class Halftoner {
public:
    // Whether two of three colour planes go to a helper thread: never, where
    // the process may use kHelperCores processors or more (a helper that
    // shares a core with the threads it works beside only slows them), or
    // always.
    enum class Helper { Off, IfCoresAllow, On };
    // `width` pixels per row (>= 1). A mode with three colour planes on
    // rows of kThreadedWidth pixels or more halftones two of them on a
    // helper thread of its own, row by row, as `helper` says; the bytes are
    // the same either way.
    static constexpr int kThreadedWidth = 1024;
    static constexpr int kHelperCores = 4;
    Halftoner(const ModeInfo& info, int width, Helper helper = Helper::IfCoresAllow);
    ~Halftoner();
    Halftoner(const Halftoner&) = delete;
    Halftoner& operator=(const Halftoner&) = delete;

    // `amounts` holds kPlanes x width values, plane-major (amounts[p * width
    // + x]), each the wanted ink of plane p at pixel x in the units of
    // PlaneLevels(info, p): 0 no ink, 1 the plane's top level. Values of
    // planes the mode does not take are ignored; values outside 0..1 are
    // taken as 0 or 1.
    void Row(const float* amounts);

    // The packed line of a plane the mode takes (most significant bits first).
    const std::vector<uint8_t>& Line(int plane) const { return planes_[plane].packed; }
    int width() const { return width_; }

private:
    static constexpr int kMaxLevels = 16;
    static constexpr int kBins = 128;  // lookup of the step around an amount, over -0.5 .. 1.5

    // The steps the amounts of one bin can lie in: the step from level lo,
    // or, from `boundary` on, the next one.
    struct Bin {
        float boundary = 0;
        float baseLow = 0, inverseLow = 0;
        float baseHigh = 0, inverseHigh = 0;
        int lo = 0;
    };

    struct Plane {
        int bits = 0;
        int count = 0;  // levels
        bool evenSteps = false;  // multi-level, levels i / (count - 1)
        std::vector<Level> levels;
        float level[kMaxLevels] = {};
        uint8_t code[kMaxLevels] = {};
        float inverseStep[kMaxLevels] = {};
        Bin bins[kBins + 1];  // over kLowest .. kHighest
        std::vector<uint8_t> packed;
        std::vector<float> error;      // this row's error from the row above, width + 2
        std::vector<float> nextError;  // the next row's, width + 2
    };

    // Everything of a plane the pixel loop touches, as plain pointers, so
    // nothing is reloaded through the vectors after each store.
    struct Lane {
        const Plane* plane;
        const float* amount;
        const float* error;
        float* next;
        uint8_t* packed;
        const float* uniform;
        const float* triangle;
        float evenStep;  // the amount between evenly spaced levels
        int kind;    // 0 one-bit, 1 evenly spaced levels, 2 other levels
        bool black;  // plane 3
    };
    class HelperThread;
    static constexpr int kHelperLanes = 2;  // the colour lanes the helper takes
    template <int Kinds, int Colours, bool Black, int Role>
    void Pixels(const Lane* lanes);
    template <int Kinds, bool Black>
    void Run(const Lane* lanes);
    static int QuantiseEven(const Plane& plane, float wanted, float uniform, float triangle);
    static int Quantise(const Plane& plane, float wanted, float uniform, float triangle);

    int width_;
    uint32_t row_ = 0;
    bool leftToRight_ = true;
    Plane planes_[kPlanes];
    // The planes the mode takes, in the order they are placed at a pixel:
    // the colours, then black, which looks at what the colours placed.
    int order_[kPlanes] = {};
    int active_ = 0;
    // Each active plane's noise for a row too wide for the shared table:
    // uniform, then triangular.
    std::vector<float> noise_;
    Lane lanes_[kPlanes] = {};
    std::vector<float> helperCover_;  // colour the helper placed at each pixel of the row
    std::unique_ptr<HelperThread> helper_;  // last: stopped before the rest goes
};

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_COLOUR_HALFTONE_H
