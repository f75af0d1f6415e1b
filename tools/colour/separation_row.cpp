#include "colour/separation_row.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "colour/interpolate.h"

namespace rasterout::tool::colour {

LabCurve::LabCurve() {
    for (int i = 0; i <= kSize; ++i) {
        const double t = kTop * i / kSize;
        v[i] = static_cast<float>(t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0);
    }
    for (int i = 0; i < kSize; ++i) slope[i] = v[i + 1] - v[i];
}

const LabCurve& Curve() {
    static const LabCurve curve;
    return curve;
}

void AmountCurve::Set(const float* values) {
    table = values;
    slope.assign(kCurve, 0.0f);
    for (int k = 0; k < kCurve; ++k) slope[static_cast<std::size_t>(k)] = values[k + 1] - values[k];
}

namespace {

bool IsPaper(const XyzRowTables& t, float L, float a, float b) {
    return L >= t.paperL && std::fabs(a) < t.paperChroma && std::fabs(b) < t.paperChroma;
}

}  // namespace

void SeparateXyzRowPlain(const XyzRowTables& t, const float* xyz4, int width, float* const plane[4]) {
    const LabCurve& f = Curve();
    float last[3] = {-1, -1, -1};
    float out[4] = {0, 0, 0, 0};
    for (int x = 0; x < width; ++x) {
        const float* v = xyz4 + 4 * static_cast<std::size_t>(x);
        if (v[0] != last[0] || v[1] != last[1] || v[2] != last[2]) {
            last[0] = v[0];
            last[1] = v[1];
            last[2] = v[2];
            const float fx = f(v[0] * t.toX), fy = f(v[1]), fz = f(v[2] * t.toZ);
            const float L = 116.0f * fy - 16.0f, a = 500.0f * (fx - fy), b = 200.0f * (fy - fz);
            if (IsPaper(t, L, a, b)) {
                out[0] = out[1] = out[2] = out[3] = 0.0f;
            } else {
                float d[4];
                Tetrahedral(t.lut, t.nL, t.nAb, t.nAb, 4, L * t.toGridL, (a + 128.0f) * t.toGridAb,
                            (b + 128.0f) * t.toGridAb, 4, d);
                for (int i = 0; i < 4; ++i) {
                    float amount = 0.0f;
                    if (plane[i] != nullptr) {
                        const AmountCurve& c = t.amount[i];
                        const float s = std::clamp(d[i], 0.0f, 1.0f) * AmountCurve::kCurve;
                        const int k = std::min(static_cast<int>(s), AmountCurve::kCurve - 1);
                        amount = c.table[k] + (s - static_cast<float>(k)) * (c.table[k + 1] - c.table[k]);
                    }
                    out[i] = amount < t.leastAmount ? 0.0f : amount;
                }
            }
        }
        for (int i = 0; i < 4; ++i) {
            if (plane[i] != nullptr) plane[i][x] = out[i];
        }
    }
}

#if defined(__GNUC__)

namespace {

typedef float F4 __attribute__((vector_size(16)));
typedef int I4 __attribute__((vector_size(16)));

inline F4 Load(const float* p) {
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// std::clamp lane by lane (the same comparisons, so the same result).
inline F4 Clamp(F4 v, F4 lo, F4 hi) { return v < lo ? lo : (hi < v ? hi : v); }
inline I4 Min(I4 a, I4 b) { return b < a ? b : a; }

}  // namespace

void SeparateXyzRow(const XyzRowTables& t, const float* xyz4, int width, float* const plane[4]) {
    const LabCurve& f = Curve();
    // The inks without a plane read a curve of zeros: no branch per ink.
    static const float kZeros[AmountCurve::kCurve + 1] = {};
    const float* table[4];
    const float* slope[4];
    for (int i = 0; i < 4; ++i) {
        const bool used = plane[i] != nullptr && t.amount[i].table != nullptr;
        table[i] = used ? t.amount[i].table : kZeros;
        slope[i] = used ? t.amount[i].slope.data() : kZeros;
    }
    const std::size_t stepL = static_cast<std::size_t>(t.nAb) * t.nAb * 4, stepA = static_cast<std::size_t>(t.nAb) * 4;
    const F4 zero = {0, 0, 0, 0};
    const F4 curveTop = {static_cast<float>(LabCurve::kTop), static_cast<float>(LabCurve::kTop),
                         static_cast<float>(LabCurve::kTop), static_cast<float>(LabCurve::kTop)};
    const float curveScale = static_cast<float>(LabCurve::kSize / LabCurve::kTop);
    const I4 curveLast = {LabCurve::kSize - 1, LabCurve::kSize - 1, LabCurve::kSize - 1, LabCurve::kSize - 1};
    const F4 gridTop = {static_cast<float>(t.nL - 1), static_cast<float>(t.nAb - 1), static_cast<float>(t.nAb - 1), 0};
    const I4 gridLast = {t.nL - 2, t.nAb - 2, t.nAb - 2, 0};
    const F4 one = {1, 1, 1, 1};
    const I4 amountLast = {AmountCurve::kCurve - 1, AmountCurve::kCurve - 1, AmountCurve::kCurve - 1,
                           AmountCurve::kCurve - 1};
    const F4 least = {t.leastAmount, t.leastAmount, t.leastAmount, t.leastAmount};
    float last[3] = {-1, -1, -1};
    F4 out = zero;
    for (int x = 0; x < width; ++x) {
        const float* v = xyz4 + 4 * static_cast<std::size_t>(x);
        if (v[0] != last[0] || v[1] != last[1] || v[2] != last[2]) {
            last[0] = v[0];
            last[1] = v[1];
            last[2] = v[2];
            // f() of X, Y and Z in three lanes.
            const F4 c = Clamp(F4{v[0] * t.toX, v[1], v[2] * t.toZ, 0.0f}, zero, curveTop) * curveScale;
            const I4 ci = Min(__builtin_convertvector(c, I4), curveLast);
            const F4 cf = c - __builtin_convertvector(ci, F4);
            const F4 cv = {f.v[ci[0]], f.v[ci[1]], f.v[ci[2]], 0.0f};
            const F4 cs = {f.slope[ci[0]], f.slope[ci[1]], f.slope[ci[2]], 0.0f};
            const F4 fxyz = cv + cf * cs;
            const float fx = fxyz[0], fy = fxyz[1], fz = fxyz[2];
            const float L = 116.0f * fy - 16.0f, a = 500.0f * (fx - fy), b = 200.0f * (fy - fz);
            if (IsPaper(t, L, a, b)) {
                out = zero;
            } else {
                // The grid cell and the position in it, in three lanes.
                const F4 g = Clamp(F4{L * t.toGridL, (a + 128.0f) * t.toGridAb, (b + 128.0f) * t.toGridAb, 0.0f},
                                   zero, gridTop);
                const I4 gi = Min(__builtin_convertvector(g, I4), gridLast);
                const F4 gt = g - __builtin_convertvector(gi, F4);
                const float t0 = gt[0], t1 = gt[1], t2 = gt[2];
                // The tetrahedron from the fractions' order, without a
                // branch (the order is random from pixel to pixel): the
                // corner one step along the largest fraction's axis, and
                // the one a step short of the far corner along the
                // smallest's. Where fractions tie, the corner that differs
                // gets weight 0, so any of the tied choices gives the same sum.
                const float hi = std::max(t0, std::max(t1, t2));
                const float lo = std::min(t0, std::min(t1, t2));
                const float mid = std::max(std::min(t0, t1), std::min(std::max(t0, t1), t2));
                const std::size_t s0 = stepL, s1 = stepA, s2 = 4;
                const std::size_t first = t0 >= t1 && t0 >= t2 ? s0 : (t1 >= t2 ? s1 : s2);
                const std::size_t least3 = t0 <= t1 && t0 <= t2 ? s0 : (t1 <= t2 ? s1 : s2);
                const float* p0 = t.lut + static_cast<std::size_t>(gi[0]) * stepL +
                                  static_cast<std::size_t>(gi[1]) * stepA + static_cast<std::size_t>(gi[2]) * 4;
                const float* p3 = p0 + s0 + s1 + s2;
                const float* p1 = p0 + first;
                const float* p2 = p3 - least3;
                const F4 d = (1.0f - hi) * Load(p0) + (hi - mid) * Load(p1) + (mid - lo) * Load(p2) + lo * Load(p3);
                // Each ink's amount from its curve, in four lanes.
                const F4 s = Clamp(d, zero, one) * static_cast<float>(AmountCurve::kCurve);
                const I4 k = Min(__builtin_convertvector(s, I4), amountLast);
                const F4 base = {table[0][k[0]], table[1][k[1]], table[2][k[2]], table[3][k[3]]};
                const F4 rise = {slope[0][k[0]], slope[1][k[1]], slope[2][k[2]], slope[3][k[3]]};
                const F4 amount = base + (s - __builtin_convertvector(k, F4)) * rise;
                out = amount < least ? zero : amount;
            }
        }
        for (int i = 0; i < 4; ++i) {
            if (plane[i] != nullptr) plane[i][x] = out[i];
        }
    }
}

#else

void SeparateXyzRow(const XyzRowTables& t, const float* xyz4, int width, float* const plane[4]) {
    SeparateXyzRowPlain(t, xyz4, width, plane);
}

#endif

}  // namespace rasterout::tool::colour
