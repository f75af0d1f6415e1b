#include "colour/halftone.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rasterout::tool {

namespace {

// Drops per code (index = code) over one feed cycle, from the phase sets
// of the mode's level patterns. A code with 0 drops prints nothing.
std::vector<float> DropsPerCode(const ModeInfo& info, int plane) {
    const int mode = info.printMode;
    const int bits = info.inputBits[plane];
    switch (mode) {
        case 2: case 3: case 15: case 18:
            // Level 1 one drop (two on plane 2), level 2 two drops on planes 0 and 1.
            return plane == 2 ? std::vector<float>{0, 2} : std::vector<float>{0, 1, 2};
        case 7:
            return {0, 1, 2, 4};
        case 6:
            // Two-bit planes of mode 6 print with the patterns of mode 7.
            return bits == 2 ? std::vector<float>{0, 1, 2, 4} : std::vector<float>{0, 1, 2, 3, 4};
        case 5:
            return {0, 1, 2, 3, 4};
        case 9:
            return {0, 1, 2, 3, 4, 5, 6, 7, 8};
        case 10:
            return {0, 1, 2};
        case 4: case 8: case 16: {
            // Levels 1..8: 0,0,1,1,2,2,3,3 drops of the first set and
            // 1,2,1,2,... of the second, at half a drop each.
            std::vector<float> drops(9, 0);
            for (int level = 1; level <= 8; ++level) {
                drops[level] = static_cast<float>((level - 1) / 2) + 0.5f * (level % 2 == 1 ? 1 : 2);
            }
            return drops;
        }
        default:
            return {0, 1};
    }
}

}  // namespace

std::vector<Level> PlaneLevels(const ModeInfo& info, int plane) {
    if (info.inputBits[plane] <= 1) return {{0, 0.0f}, {1, 1.0f}};
    const std::vector<float> drops = DropsPerCode(info, plane);
    const int maxCode = (1 << info.inputBits[plane]) - 1;
    float most = 0;
    for (std::size_t code = 1; code < drops.size() && static_cast<int>(code) <= maxCode; ++code) {
        most = std::max(most, drops[code]);
    }
    std::vector<Level> levels{{0, 0.0f}};
    for (std::size_t code = 1; code < drops.size() && static_cast<int>(code) <= maxCode; ++code) {
        if (drops[code] > 0) levels.push_back({static_cast<uint8_t>(code), drops[code] / most});
    }
    std::stable_sort(levels.begin(), levels.end(), [](const Level& a, const Level& b) { return a.amount < b.amount; });
    return levels;
}

namespace {

// 24 pseudo-random bits from a pixel, a row and a plane: an integer hash,
// so the field is the same on every platform and needs no state.
inline uint32_t Noise(uint32_t x, uint32_t y, uint32_t plane) {
    uint32_t h = x * 0x9E3779B1u ^ (y * 0x85EBCA77u + plane * 0xC2B2AE3Du + 0x27D4EB2Fu);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h >> 8;
}

// The quantiser adds noise to the wanted amount (in units of the step
// around it) before it rounds to a level; the error fed back is taken from
// the amount without the noise, so the mean ink stays exact and the error
// filter pushes the noise to high frequencies. The noise breaks the
// lattices plain error diffusion settles into and lets the first dot of a
// light tint fire before the error has built up to half a step.
//
// Next to paper or the top level the noise is uniform over one step (the
// threshold anywhere in the step): a tint of a few percent then prints its
// first dots at its edge, at its own density. Around a level inside the
// range it is triangular over two steps, so the neighbours on both sides
// keep appearing where the amount meets the level exactly: the share of
// pixels off the nearest level is about the same at a level and between
// levels, and a gradient shows no band where it crosses one.
constexpr float kUniformScale = 1.0f / 16777216.0f;  // 24 bits to [0, 1)
constexpr float kHalfScale = 1.0f / 4096.0f;         // 12 bits to [0, 1)
// How much a colour dot already at a pixel raises black's threshold (and
// bare paper lowers it), in steps.
constexpr float kCoverageBias = 0.4f;
// The threshold of the outer steps stays inside the step, so an amount at
// paper prints nothing and one at the top level always prints it.
constexpr float kThresholdLow = 1.0f / 64;
constexpr float kThresholdHigh = 63.0f / 64;

// Planes in the order they are placed: the colours, then black, which
// looks at the coverage the colours left.
constexpr int kOrder[kPlanes] = {0, 1, 2, 4, 5, 6, 3};

}  // namespace

Halftoner::Halftoner(const ModeInfo& info, int width) : width_(width) {
    for (int p = 0; p < kPlanes; ++p) {
        Plane& plane = planes_[p];
        plane.bits = info.inputBits[p];
        if (plane.bits == 0) continue;
        plane.levels = PlaneLevels(info, p);
        plane.packed.assign(static_cast<std::size_t>((width * plane.bits + 7) / 8), 0);
        plane.error.assign(static_cast<std::size_t>(width) + 2, 0.0f);
        plane.nextError.assign(static_cast<std::size_t>(width) + 2, 0.0f);
    }
    covered_.assign(static_cast<std::size_t>(width), 0.0f);
}

void Halftoner::Row(const float* amounts) {
    std::fill(covered_.begin(), covered_.end(), 0.0f);
    for (int p : kOrder) {
        if (planes_[p].bits == 0) continue;
        Diffuse(p, amounts, p == 3);
    }
    ++row_;
    leftToRight_ = !leftToRight_;
}

void Halftoner::Diffuse(int p, const float* amounts, bool coverageAware) {
    Plane& plane = planes_[p];
    std::fill(plane.packed.begin(), plane.packed.end(), 0);
    std::fill(plane.nextError.begin(), plane.nextError.end(), 0.0f);
    const float* wantedRow = amounts + static_cast<std::size_t>(p) * width_;
    // Level amounts and the inverse of each step, so the position inside a
    // step is one multiplication.
    const int count = static_cast<int>(plane.levels.size());
    float level[16];
    float inverseStep[16];
    for (int i = 0; i < count; ++i) level[i] = plane.levels[static_cast<std::size_t>(i)].amount;
    for (int i = 0; i + 1 < count; ++i) inverseStep[i] = 1.0f / (level[i + 1] - level[i]);
    const int bits = plane.bits;
    const int step = leftToRight_ ? 1 : -1;
    float* error = plane.error.data();
    float* next = plane.nextError.data();
    uint8_t* packed = plane.packed.data();
    float* covered = covered_.data();
    for (int i = 0; i < width_; ++i) {
        const int x = leftToRight_ ? i : width_ - 1 - i;
        const float amount = wantedRow[x];
        // Bare paper for this plane: no dot, and the error that reached it
        // is dropped, so a tint's error prints no dots beyond its edge.
        if (!(amount > 0.0f)) continue;
        // Error arrays are offset by one so x - 1 and x + 1 stay inside.
        const std::size_t at = static_cast<std::size_t>(x) + 1;
        const float wanted = std::clamp(std::min(amount, 1.0f) + error[at], -0.5f, 1.5f);
        // The step [level[lo], level[lo + 1]] that holds the wanted amount
        // (the first or last step beyond the ends).
        int lo = 0;
        while (lo + 2 < count && level[lo + 1] <= wanted) ++lo;
        const float position = (wanted - level[lo]) * inverseStep[lo];
        const int nearest = position > 0.5f ? lo + 1 : lo;
        const uint32_t noise = Noise(static_cast<uint32_t>(x), row_, static_cast<uint32_t>(p));
        const float bias = coverageAware ? kCoverageBias * (2.0f * covered[x] - 1.0f) : 0.0f;
        int chosen;
        if (nearest == 0 || nearest == count - 1) {
            const float threshold =
                std::clamp(static_cast<float>(noise) * kUniformScale + bias, kThresholdLow, kThresholdHigh);
            chosen = position > threshold ? lo + 1 : lo;
        } else {
            const float triangle =
                static_cast<float>(noise >> 12) * kHalfScale + static_cast<float>(noise & 0xFFF) * kHalfScale - 1.0f;
            const float moved = position + triangle - bias;
            chosen = std::clamp(lo + static_cast<int>(std::floor(moved + 0.5f)), 0, count - 1);
        }
        const float e = wanted - level[chosen];
        error[at + step] += e * (7.0f / 16.0f);
        next[at - step] += e * (3.0f / 16.0f);
        next[at] += e * (5.0f / 16.0f);
        next[at + step] += e * (1.0f / 16.0f);
        if (chosen == 0) continue;
        if (!coverageAware) covered[x] = std::min(1.0f, covered[x] + level[chosen]);
        const int bitPos = x * bits;
        packed[bitPos / 8] |= static_cast<uint8_t>(plane.levels[static_cast<std::size_t>(chosen)].code << (8 - bits - bitPos % 8));
    }
    plane.error.swap(plane.nextError);
}

}  // namespace rasterout::tool
