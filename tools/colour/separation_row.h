// The separation's per-pixel path for the common case: a row of XYZ D50
// (media-relative) through CIELAB, the mode's table over CIELAB and each
// ink's fraction-to-amount curve, to the amounts of the planes.
//
// It is a good part of the time of a page in every colour mode, so it
// comes twice: a plain version, and one that works on eight pixels at once
// in vector lanes where the processor has them (x86 with AVX2, chosen when
// the program runs; elsewhere the plain one is used). Both make every
// float with the same operations in the same order, without fused
// multiply-adds, so their amounts are identical to the bit, and so are the
// printed bytes.
#ifndef RASTEROUT_TOOLS_COLOUR_SEPARATION_ROW_H
#define RASTEROUT_TOOLS_COLOUR_SEPARATION_ROW_H

#include <algorithm>
#include <atomic>
#include <vector>

namespace rasterout::tool::colour {

// f(t) of the CIELAB formulas, tabulated for t in [0, 2.2] and read with
// linear interpolation.
struct LabCurve {
    static constexpr int kSize = 4096;
    static constexpr double kTop = 2.2;
    float v[kSize + 1];
    float slope[kSize];  // v[i + 1] - v[i]
    LabCurve();
    float operator()(float t) const {
        const float x = std::clamp(t, 0.0f, static_cast<float>(kTop)) * static_cast<float>(kSize / kTop);
        const int i = std::min(static_cast<int>(x), kSize - 1);
        const float f = x - static_cast<float>(i);
        return v[i] + f * slope[i];
    }
};

// The one curve, made on first use.
const LabCurve& Curve();

// A tabulated curve over 0..1 (kCurve + 1 nodes) and the steps between its
// nodes, read as x clamped, scaled to kCurve and interpolated.
struct AmountCurve {
    static constexpr int kCurve = 1024;
    const float* table = nullptr;  // kCurve + 1 values
    std::vector<float> slope;      // kCurve: table[k + 1] - table[k]
    void Set(const float* values);
};

// What the row needs of the mode's tables.
struct XyzRowTables {
    // The grid over media-relative CIELAB: nL x nAb x nAb nodes of four
    // fractions, L* from 0 in stepL, a* and b* from -128 in stepAb.
    const float* lut = nullptr;
    int nL = 0, nAb = 0;
    float toGridL = 0, toGridAb = 0;  // 1 / step, as floats
    float toX = 0, toZ = 0;           // 1 / the D50 white's X and Z
    // Each ink's fraction -> amount (no table: the mode has no such plane).
    AmountCurve amount[4];
    // Colours this close to white print nothing (L* at least paperL, |a*|
    // and |b*| below paperChroma), and amounts below leastAmount are 0.
    double paperL = 0;
    double paperChroma = 0;
    float leastAmount = 0;
    // Tables whose nodes are built when first needed: per grid cell
    // ((i * (nAb - 1) + j) * (nAb - 1) + k), whether its eight corners are
    // built. The row reads a cell's corners only once it is ready, handing
    // a cell that is not to ensure(owner, cell) first, which returns when
    // it is. Null: every node is built.
    const std::atomic<bool>* cellReady = nullptr;
    void (*ensure)(const void* owner, int cell) = nullptr;
    const void* owner = nullptr;
};

// Writes the amounts of `width` pixels of `xyz4` (four floats a pixel, the
// fourth unused) to plane[i][x] for each ink i whose plane[i] is not null.
// Runs of one colour are separated once.
void SeparateXyzRow(const XyzRowTables& t, const float* xyz4, int width, float* const plane[4]);
// The same through the plain per-pixel path (what SeparateXyzRow uses on
// processors without the vector lanes, and for the last pixels of a row).
void SeparateXyzRowPlain(const XyzRowTables& t, const float* xyz4, int width, float* const plane[4]);

}  // namespace rasterout::tool::colour

#endif  // RASTEROUT_TOOLS_COLOUR_SEPARATION_ROW_H
