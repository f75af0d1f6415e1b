#include "colour/separation_row.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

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
                if (t.cellReady != nullptr) {
                    // The cell colour::Tetrahedral reads.
                    const auto cell = [](float g, int n) {
                        return std::min(static_cast<int>(std::clamp(g, 0.0f, static_cast<float>(n - 1))), n - 2);
                    };
                    const int c = (cell(L * t.toGridL, t.nL) * (t.nAb - 1) + cell((a + 128.0f) * t.toGridAb, t.nAb)) *
                                      (t.nAb - 1) +
                                  cell((b + 128.0f) * t.toGridAb, t.nAb);
                    if (!t.cellReady[c].load(std::memory_order_acquire)) t.ensure(t.owner, c);
                }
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

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define RASTEROUT_SEPARATION_AVX2 1
#endif

#ifdef RASTEROUT_SEPARATION_AVX2

namespace {

// The lanes below make each float with the operations of the plain path in
// the same order (and no fused multiply-add: the target has none), so the
// amounts are the same to the bit. std::max(a, b) is a < b ? b : a, which
// is _mm256_max_ps(b, a); likewise for the minimum.
#define AVX2 __attribute__((target("avx2")))

AVX2 inline __m256 Clamp8(__m256 v, __m256 lo, __m256 hi) {
    // v < lo ? lo : (hi < v ? hi : v), as std::clamp.
    const __m256 upper = _mm256_blendv_ps(v, hi, _mm256_cmp_ps(hi, v, _CMP_LT_OQ));
    return _mm256_blendv_ps(upper, lo, _mm256_cmp_ps(v, lo, _CMP_LT_OQ));
}

// table[i] of each lane. Loads one by one: faster than the gather
// instruction on the processors measured.
AVX2 inline __m256 Gather8(const float* table, __m256i i) {
    alignas(32) int at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), i);
    return _mm256_setr_ps(table[at[0]], table[at[1]], table[at[2]], table[at[3]], table[at[4]], table[at[5]],
                          table[at[6]], table[at[7]]);
}

AVX2 inline __m256 Max8(__m256 a, __m256 b) { return _mm256_max_ps(b, a); }
AVX2 inline __m256 Min8(__m256 a, __m256 b) { return _mm256_min_ps(b, a); }

// An index min(int(x), last), and 0 where x is not a number (which the
// plain path does not guard against either, but a lane must not read
// outside its table).
AVX2 inline __m256i Index8(__m256 x, __m256i last) {
    return _mm256_max_epi32(_mm256_min_epi32(_mm256_cvttps_epi32(x), last), _mm256_setzero_si256());
}

// table[i] + (x - i) * slope[i] for i = min(int(x), last).
AVX2 inline __m256 Curve8(const float* table, const float* slope, __m256 x, __m256i last) {
    const __m256i i = Index8(x, last);
    const __m256 f = _mm256_sub_ps(x, _mm256_cvtepi32_ps(i));
    return _mm256_add_ps(Gather8(table, i), _mm256_mul_ps(f, Gather8(slope, i)));
}

// The smallest float whose value as a double is at least `bound`: for a
// float x, x >= it exactly when double(x) >= bound.
float AtLeast(double bound) {
    float f = static_cast<float>(bound);
    if (static_cast<double>(f) < bound) f = std::nextafter(f, std::numeric_limits<float>::infinity());
    return f;
}

// Eight pixels at a time; returns how many it did (a multiple of 8).
AVX2 int SeparateAvx2(const XyzRowTables& t, const float* xyz4, int width, float* const plane[4]) {
    const LabCurve& curve = Curve();
    const __m256 zero = _mm256_setzero_ps();
    const __m256 curveTop = _mm256_set1_ps(static_cast<float>(LabCurve::kTop));
    const __m256 curveScale = _mm256_set1_ps(static_cast<float>(LabCurve::kSize / LabCurve::kTop));
    const __m256i curveLast = _mm256_set1_epi32(LabCurve::kSize - 1);
    const __m256 toX = _mm256_set1_ps(t.toX), toZ = _mm256_set1_ps(t.toZ);
    const __m256 c116 = _mm256_set1_ps(116.0f), c16 = _mm256_set1_ps(16.0f), c500 = _mm256_set1_ps(500.0f),
                 c200 = _mm256_set1_ps(200.0f), c128 = _mm256_set1_ps(128.0f), one = _mm256_set1_ps(1.0f);
    const __m256 paperL = _mm256_set1_ps(AtLeast(t.paperL)), paperChroma = _mm256_set1_ps(AtLeast(t.paperChroma));
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 toGridL = _mm256_set1_ps(t.toGridL), toGridAb = _mm256_set1_ps(t.toGridAb);
    const __m256 topL = _mm256_set1_ps(static_cast<float>(t.nL - 1)), topAb = _mm256_set1_ps(static_cast<float>(t.nAb - 1));
    const __m256i lastL = _mm256_set1_epi32(t.nL - 2), lastAb = _mm256_set1_epi32(t.nAb - 2);
    const int stepL = t.nAb * t.nAb * 4, stepA = t.nAb * 4;
    const __m256i s0 = _mm256_set1_epi32(stepL), s1 = _mm256_set1_epi32(stepA), s2 = _mm256_set1_epi32(4);
    const __m256i far = _mm256_set1_epi32(stepL + stepA + 4);
    const __m256i cellsAb = _mm256_set1_epi32(t.nAb - 1);
    const __m256 amountScale = _mm256_set1_ps(static_cast<float>(AmountCurve::kCurve));
    const __m256i amountLast = _mm256_set1_epi32(AmountCurve::kCurve - 1);
    const __m256 least = _mm256_set1_ps(t.leastAmount);
    // The colour of the last pixel separated (none yet: not a number) and
    // its amounts in every lane.
    __m256 lastX = _mm256_set1_ps(std::numeric_limits<float>::quiet_NaN()), lastY = lastX, lastZ = lastX;
    __m256 lastAmount[4] = {zero, zero, zero, zero};
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        // X, Y and Z of the eight pixels, each in a register.
        const float* v = xyz4 + 4 * static_cast<std::size_t>(x);
        __m128 p[8];
        for (int k = 0; k < 8; ++k) p[k] = _mm_loadu_ps(v + 4 * k);
        _MM_TRANSPOSE4_PS(p[0], p[1], p[2], p[3]);
        _MM_TRANSPOSE4_PS(p[4], p[5], p[6], p[7]);
        const __m256 X = _mm256_set_m128(p[4], p[0]), Y = _mm256_set_m128(p[5], p[1]), Z = _mm256_set_m128(p[6], p[2]);
        // Eight pixels of the colour separated last (paper, flat fills)
        // keep its amounts, as the plain path's runs do.
        const __m256 same = _mm256_and_ps(_mm256_cmp_ps(X, lastX, _CMP_EQ_OQ),
                                          _mm256_and_ps(_mm256_cmp_ps(Y, lastY, _CMP_EQ_OQ), _mm256_cmp_ps(Z, lastZ, _CMP_EQ_OQ)));
        if (_mm256_movemask_ps(same) == 0xFF) {
            for (int ink = 0; ink < 4; ++ink) {
                if (plane[ink] != nullptr) _mm256_storeu_ps(plane[ink] + x, lastAmount[ink]);
            }
            continue;
        }
        lastX = _mm256_permutevar8x32_ps(X, _mm256_set1_epi32(7));
        lastY = _mm256_permutevar8x32_ps(Y, _mm256_set1_epi32(7));
        lastZ = _mm256_permutevar8x32_ps(Z, _mm256_set1_epi32(7));
        const __m256 fx = Curve8(curve.v, curve.slope, _mm256_mul_ps(Clamp8(_mm256_mul_ps(X, toX), zero, curveTop), curveScale), curveLast);
        const __m256 fy = Curve8(curve.v, curve.slope, _mm256_mul_ps(Clamp8(Y, zero, curveTop), curveScale), curveLast);
        const __m256 fz = Curve8(curve.v, curve.slope, _mm256_mul_ps(Clamp8(_mm256_mul_ps(Z, toZ), zero, curveTop), curveScale), curveLast);
        const __m256 L = _mm256_sub_ps(_mm256_mul_ps(c116, fy), c16);
        const __m256 a = _mm256_mul_ps(c500, _mm256_sub_ps(fx, fy));
        const __m256 b = _mm256_mul_ps(c200, _mm256_sub_ps(fy, fz));
        const __m256 paper = _mm256_and_ps(
            _mm256_cmp_ps(L, paperL, _CMP_GE_OQ),
            _mm256_and_ps(_mm256_cmp_ps(_mm256_and_ps(a, magnitude), paperChroma, _CMP_LT_OQ),
                          _mm256_cmp_ps(_mm256_and_ps(b, magnitude), paperChroma, _CMP_LT_OQ)));
        // The grid cell and the position in it.
        const __m256 g0 = Clamp8(_mm256_mul_ps(L, toGridL), zero, topL);
        const __m256 g1 = Clamp8(_mm256_mul_ps(_mm256_add_ps(a, c128), toGridAb), zero, topAb);
        const __m256 g2 = Clamp8(_mm256_mul_ps(_mm256_add_ps(b, c128), toGridAb), zero, topAb);
        const __m256i i0 = Index8(g0, lastL);
        const __m256i i1 = Index8(g1, lastAb);
        const __m256i i2 = Index8(g2, lastAb);
        const __m256 t0 = _mm256_sub_ps(g0, _mm256_cvtepi32_ps(i0));
        const __m256 t1 = _mm256_sub_ps(g1, _mm256_cvtepi32_ps(i1));
        const __m256 t2 = _mm256_sub_ps(g2, _mm256_cvtepi32_ps(i2));
        // The tetrahedron, as the plain path's fractions sorted.
        const __m256 hi = Max8(t0, Max8(t1, t2));
        const __m256 lo = Min8(t0, Min8(t1, t2));
        const __m256 mid = Max8(Min8(t0, t1), Min8(Max8(t0, t1), t2));
        const __m256i first0 = _mm256_castps_si256(
            _mm256_and_ps(_mm256_cmp_ps(t0, t1, _CMP_GE_OQ), _mm256_cmp_ps(t0, t2, _CMP_GE_OQ)));
        const __m256i first1 = _mm256_castps_si256(_mm256_cmp_ps(t1, t2, _CMP_GE_OQ));
        const __m256i first = _mm256_blendv_epi8(_mm256_blendv_epi8(s2, s1, first1), s0, first0);
        const __m256i last0 = _mm256_castps_si256(
            _mm256_and_ps(_mm256_cmp_ps(t0, t1, _CMP_LE_OQ), _mm256_cmp_ps(t0, t2, _CMP_LE_OQ)));
        const __m256i last1 = _mm256_castps_si256(_mm256_cmp_ps(t1, t2, _CMP_LE_OQ));
        const __m256i fewest = _mm256_blendv_epi8(_mm256_blendv_epi8(s2, s1, last1), s0, last0);
        const __m256i n0 = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(i0, s0), _mm256_mullo_epi32(i1, s1)),
                                            _mm256_slli_epi32(i2, 2));
        const __m256i n3 = _mm256_add_epi32(n0, far);
        const __m256i n1 = _mm256_add_epi32(n0, first);
        const __m256i n2 = _mm256_sub_epi32(n3, fewest);
        // Cells whose corners are not built yet (every lane's, the paper's
        // too: its lanes are read and then dropped) are built first.
        if (t.cellReady != nullptr) {
            const __m256i cells = _mm256_add_epi32(
                _mm256_mullo_epi32(_mm256_add_epi32(_mm256_mullo_epi32(i0, cellsAb), i1), cellsAb), i2);
            alignas(32) int cell[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(cell), cells);
            for (int k = 0; k < 8; ++k) {
                if (!t.cellReady[cell[k]].load(std::memory_order_acquire)) t.ensure(t.owner, cell[k]);
            }
        }
        // Each pixel's four corners hold its four inks side by side: one
        // load a corner, the sum in the ink lanes, then the inks turned
        // into a register each.
        alignas(32) float w[4][8];
        alignas(32) int n[4][8];
        _mm256_store_ps(w[0], _mm256_sub_ps(one, hi));
        _mm256_store_ps(w[1], _mm256_sub_ps(hi, mid));
        _mm256_store_ps(w[2], _mm256_sub_ps(mid, lo));
        _mm256_store_ps(w[3], lo);
        _mm256_store_si256(reinterpret_cast<__m256i*>(n[0]), n0);
        _mm256_store_si256(reinterpret_cast<__m256i*>(n[1]), n1);
        _mm256_store_si256(reinterpret_cast<__m256i*>(n[2]), n2);
        _mm256_store_si256(reinterpret_cast<__m256i*>(n[3]), n3);
        __m128 d4[8];
        for (int k = 0; k < 8; ++k) {
            d4[k] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(w[0][k]), _mm_loadu_ps(t.lut + n[0][k])),
                                                     _mm_mul_ps(_mm_set1_ps(w[1][k]), _mm_loadu_ps(t.lut + n[1][k]))),
                                          _mm_mul_ps(_mm_set1_ps(w[2][k]), _mm_loadu_ps(t.lut + n[2][k]))),
                               _mm_mul_ps(_mm_set1_ps(w[3][k]), _mm_loadu_ps(t.lut + n[3][k])));
        }
        _MM_TRANSPOSE4_PS(d4[0], d4[1], d4[2], d4[3]);
        _MM_TRANSPOSE4_PS(d4[4], d4[5], d4[6], d4[7]);
        for (int ink = 0; ink < 4; ++ink) {
            if (plane[ink] == nullptr) continue;
            const __m256 d = _mm256_set_m128(d4[4 + ink], d4[ink]);
            const AmountCurve& c = t.amount[ink];
            const __m256 amount = Curve8(c.table, c.slope.data(), _mm256_mul_ps(Clamp8(d, zero, one), amountScale), amountLast);
            const __m256 none = _mm256_or_ps(paper, _mm256_cmp_ps(amount, least, _CMP_LT_OQ));
            const __m256 kept = _mm256_andnot_ps(none, amount);
            _mm256_storeu_ps(plane[ink] + x, kept);
            lastAmount[ink] = _mm256_permutevar8x32_ps(kept, _mm256_set1_epi32(7));
        }
    }
    return x;
}

#undef AVX2

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

}  // namespace

void SeparateXyzRow(const XyzRowTables& t, const float* xyz4, int width, float* const plane[4]) {
    const int done = HasAvx2() ? SeparateAvx2(t, xyz4, width, plane) : 0;
    if (done == width) return;
    float* rest[4];
    for (int i = 0; i < 4; ++i) rest[i] = plane[i] != nullptr ? plane[i] + done : nullptr;
    SeparateXyzRowPlain(t, xyz4 + 4 * static_cast<std::size_t>(done), width - done, rest);
}

#else

void SeparateXyzRow(const XyzRowTables& t, const float* xyz4, int width, float* const plane[4]) {
    SeparateXyzRowPlain(t, xyz4, width, plane);
}

#endif

}  // namespace rasterout::tool::colour
