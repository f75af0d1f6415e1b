#include "intake/expand.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "core/random.h"
#include "core/simd.h"
#include "tables/expansion_tables.h"

namespace rasterout {
namespace {

// Draws divided by this give the pattern variant 0, 1 or 2.
constexpr int32_t kVariantDivisor = 10923;

// The generator's steps k = 1 .. N at once: seed_k = a[k - 1] x seed +
// c[k - 1] (mod 2^32), the same as k single steps of NextRandom.
template <int N>
struct Steps {
    uint32_t a[N];
    uint32_t c[N];
    constexpr Steps() : a(), c() {
        uint32_t stepA = 1, stepC = 0;
        for (int k = 0; k < N; ++k) {
            stepA = stepA * 214013u;
            stepC = stepC * 214013u + 2531011u;
            a[k] = stepA;
            c[k] = stepC;
        }
    }
};
constexpr Steps<8> kSteps;
constexpr Steps<16> kSteps16;

// The draws of one line. The next eight seeds are computed from the last
// seed taken, each with its own multiplication, so that they do not wait
// on one another as single steps do; only the seeds taken count, and the
// instance's seed ends at the last of them.
class Draws {
public:
    explicit Draws(int32_t seed) : last_(static_cast<uint32_t>(seed)) {}

    // The pattern variant of the next draw.
    int NextVariant() {
        if (taken_ == 8) {
            for (int k = 0; k < 8; ++k) ahead_[k] = kSteps.a[k] * last_ + kSteps.c[k];
            taken_ = 0;
        }
        last_ = ahead_[taken_++];
        return static_cast<int>((last_ >> 16) & 0x7FFFu) / kVariantDivisor;
    }

    int32_t seed() const { return static_cast<int32_t>(last_); }

private:
    uint32_t last_;
    uint32_t ahead_[8] = {};
    int taken_ = 8;
};

// Bytes from..count - 1, one at a time.
void ExpandTail(uint8_t* primary, uint8_t* secondary, bool split, const uint8_t* source, int32_t from, int32_t count,
                Draws& draws) {
    for (int32_t i = from; i < count; ++i) {
        const unsigned s = source[i];
        unsigned first = 0;
        unsigned second = 0;
        if (s != 0) {
            // Levels 1..8 draw once each, the high pixel first; 0 and 9..15
            // draw nothing and set no bit.
            const unsigned high = s >> 4;
            const unsigned low = s & 0x0F;
            if (high - 1u < kExpansionLevels - 1u) {
                const int v = draws.NextVariant();
                first = static_cast<unsigned>(kLevelPatternPrimary[high][v]) << 4;
                second = static_cast<unsigned>(kLevelPatternSecondary[high][v]) << 4;
            }
            if (low - 1u < kExpansionLevels - 1u) {
                const int v = draws.NextVariant();
                first |= kLevelPatternPrimary[low][v];
                second |= kLevelPatternSecondary[low][v];
            }
        }
        primary[i] = static_cast<uint8_t>(first);
        if (secondary != nullptr) secondary[i] = static_cast<uint8_t>(split ? second : 0);
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

// The pattern tables by variant, as byte-shuffle tables indexed by level
// (0 for level 0 and the levels 9..15 that have no pattern).
struct ShuffleTables {
    uint8_t primary[kExpansionVariants][16];
    uint8_t secondary[kExpansionVariants][16];
};

ShuffleTables MakeShuffleTables() {
    ShuffleTables t{};
    for (int v = 0; v < kExpansionVariants; ++v) {
        for (int level = 1; level < kExpansionLevels; ++level) {
            t.primary[v][level] = kLevelPatternPrimary[level][v];
            t.secondary[v][level] = kLevelPatternSecondary[level][v];
        }
    }
    return t;
}

// Eight source bytes (16 pixels) per step. The pixels that draw are marked,
// each one's draw number among them counted; the 16 next seeds come from
// the current one at once (a multiplication each), become variants, and
// each marked pixel picks the variant of its draw number. Levels and
// variants then pick the patterns through byte shuffles, and the pixel
// pairs are put back into bytes. Only the seed of the last draw taken
// carries on.
__attribute__((target("ssse3,sse4.1"))) int32_t ExpandSse41(uint8_t* primary, uint8_t* secondary, bool split,
                                                           const uint8_t* source, int32_t count, uint32_t& seed) {
    const ShuffleTables tables = MakeShuffleTables();
    const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tables.primary[0]));
    const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tables.primary[1]));
    const __m128i p2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tables.primary[2]));
    const __m128i q0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tables.secondary[0]));
    const __m128i q1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tables.secondary[1]));
    const __m128i q2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tables.secondary[2]));
    __m128i stepA[4], stepC[4];
    for (int k = 0; k < 4; ++k) {
        stepA[k] = _mm_setr_epi32(static_cast<int>(kSteps16.a[4 * k]), static_cast<int>(kSteps16.a[4 * k + 1]),
                                  static_cast<int>(kSteps16.a[4 * k + 2]), static_cast<int>(kSteps16.a[4 * k + 3]));
        stepC[k] = _mm_setr_epi32(static_cast<int>(kSteps16.c[4 * k]), static_cast<int>(kSteps16.c[4 * k + 1]),
                                  static_cast<int>(kSteps16.c[4 * k + 2]), static_cast<int>(kSteps16.c[4 * k + 3]));
    }
    const __m128i low4 = _mm_set1_epi8(0x0F);
    const __m128i one = _mm_set1_epi8(1);
    const __m128i seven = _mm_set1_epi8(7);
    const __m128i variantOne = _mm_set1_epi32(10922);   // r > this: variant 1 or 2
    const __m128i variantTwo = _mm_set1_epi32(21845);   // r > this: variant 2
    const __m128i drawMask = _mm_set1_epi32(0x7FFF);
    const __m128i pairWeights = _mm_set1_epi16(0x0110);  // high pixel x 16 + low pixel
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + i));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), low4);
        const __m128i levels = _mm_unpacklo_epi8(high, _mm_and_si128(bytes, low4));  // pixel order
        // Levels 1..8 draw: level - 1 is 0..7 (level 0 wraps to 255).
        const __m128i less = _mm_sub_epi8(levels, one);
        const __m128i draws = _mm_cmpeq_epi8(_mm_min_epu8(less, seven), less);
        const int taken = __builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(draws)));
        if (taken == 0) {
            // Nothing to draw: levels 0 and 9..15 set no bit.
            std::memset(primary + i, 0, 8);
            if (secondary != nullptr) std::memset(secondary + i, 0, 8);
            continue;
        }
        // Draw number of each pixel: the drawing pixels before it.
        __m128i marks = _mm_and_si128(draws, one);
        __m128i before = _mm_slli_si128(marks, 1);
        before = _mm_add_epi8(before, _mm_slli_si128(before, 1));
        before = _mm_add_epi8(before, _mm_slli_si128(before, 2));
        before = _mm_add_epi8(before, _mm_slli_si128(before, 4));
        before = _mm_add_epi8(before, _mm_slli_si128(before, 8));
        // Variants of the next 16 draws, in draw order.
        const __m128i base = _mm_set1_epi32(static_cast<int>(seed));
        __m128i variants32[4];
        for (int k = 0; k < 4; ++k) {
            const __m128i next = _mm_add_epi32(_mm_mullo_epi32(stepA[k], base), stepC[k]);
            const __m128i r = _mm_and_si128(_mm_srli_epi32(next, 16), drawMask);
            // cmpgt gives -1 where true: 0 - (r > 10922) - (r > 21845).
            variants32[k] = _mm_sub_epi32(_mm_setzero_si128(), _mm_add_epi32(_mm_cmpgt_epi32(r, variantOne),
                                                                              _mm_cmpgt_epi32(r, variantTwo)));
        }
        const __m128i variants = _mm_packus_epi16(_mm_packs_epi32(variants32[0], variants32[1]),
                                                  _mm_packs_epi32(variants32[2], variants32[3]));
        const __m128i variant = _mm_shuffle_epi8(variants, before);
        seed = kSteps16.a[taken - 1] * seed + kSteps16.c[taken - 1];
        // Patterns of each pixel's level in its variant (0 where it does not draw).
        const __m128i isOne = _mm_cmpeq_epi8(variant, one);
        const __m128i isTwo = _mm_cmpeq_epi8(variant, _mm_set1_epi8(2));
        const __m128i first = _mm_blendv_epi8(_mm_blendv_epi8(_mm_shuffle_epi8(p0, levels), _mm_shuffle_epi8(p1, levels),
                                                              isOne),
                                              _mm_shuffle_epi8(p2, levels), isTwo);
        const __m128i packed = _mm_maddubs_epi16(first, pairWeights);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(primary + i), _mm_packus_epi16(packed, packed));
        if (secondary != nullptr) {
            __m128i second = _mm_setzero_si128();
            if (split) {
                second = _mm_blendv_epi8(_mm_blendv_epi8(_mm_shuffle_epi8(q0, levels), _mm_shuffle_epi8(q1, levels),
                                                         isOne),
                                         _mm_shuffle_epi8(q2, levels), isTwo);
                second = _mm_maddubs_epi16(second, pairWeights);
                second = _mm_packus_epi16(second, second);
            }
            _mm_storel_epi64(reinterpret_cast<__m128i*>(secondary + i), second);
        }
    }
    return i;
}

#endif

}  // namespace

uint16_t ExpandLevels(int16_t /*code*/, uint8_t* primary, uint8_t* secondary, const uint8_t* source, int16_t count,
                      OutputInstance& inst) {
    const bool split = inst.splitPlaneMode == 1 && secondary != nullptr;
    int32_t done = 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (ChosenSimdPath(inst) >= kSimdSse42) {
        uint32_t seed = static_cast<uint32_t>(inst.randomSeed);
        done = ExpandSse41(primary, secondary, split, source, count, seed);
        inst.randomSeed = static_cast<int32_t>(seed);
    }
#endif
    Draws draws(inst.randomSeed);
    ExpandTail(primary, secondary, split, source, done, count, draws);
    inst.randomSeed = draws.seed();
    return static_cast<uint16_t>(count);
}

}  // namespace rasterout
