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
// How much the colour already placed at a pixel (0..1) raises black's
// threshold, in steps: black then goes to bare paper first.
constexpr float kCoverageBias = 0.5f;
// The threshold of the outer steps stays inside the step, so an amount at
// paper prints nothing and one at the top level always prints it.
constexpr float kThresholdLow = 1.0f / 64;
constexpr float kThresholdHigh = 63.0f / 64;
constexpr float kLowest = -0.5f, kHighest = 1.5f;  // the wanted amount is held in this range

// Planes in the order they are placed at a pixel.
constexpr int kOrder[kPlanes] = {0, 1, 2, 4, 5, 6, 3};

}  // namespace

Halftoner::Halftoner(const ModeInfo& info, int width) : width_(width) {
    for (int p : kOrder) {
        Plane& plane = planes_[p];
        plane.bits = info.inputBits[p];
        if (plane.bits == 0) continue;
        order_[active_++] = p;
        plane.levels = PlaneLevels(info, p);
        plane.count = std::min(static_cast<int>(plane.levels.size()), kMaxLevels);
        for (int i = 0; i < plane.count; ++i) {
            plane.level[i] = plane.levels[static_cast<std::size_t>(i)].amount;
            plane.code[i] = plane.levels[static_cast<std::size_t>(i)].code;
        }
        for (int i = 0; i + 1 < plane.count; ++i) plane.inverseStep[i] = 1.0f / (plane.level[i + 1] - plane.level[i]);
        // Bin b covers amounts from kLowest + b * width; its entry is the
        // step that holds the bin's lowest amount (the first step below
        // paper, the last above the top level).
        for (int b = 0; b <= kBins; ++b) {
            const float lowest = kLowest + (kHighest - kLowest) * static_cast<float>(b) / kBins;
            int lo = 0;
            while (lo + 2 < plane.count && plane.level[lo + 1] <= lowest) ++lo;
            plane.stepOf[b] = static_cast<uint8_t>(lo);
        }
        plane.evenSteps = plane.count > 2;
        for (int i = 0; i < plane.count; ++i) {
            const float even = static_cast<float>(i) / static_cast<float>(plane.count - 1);
            if (std::fabs(plane.level[i] - even) > 1e-6f) plane.evenSteps = false;
        }
        plane.packed.assign(static_cast<std::size_t>((width * plane.bits + 7) / 8), 0);
        plane.error.assign(static_cast<std::size_t>(width) + 2, 0.0f);
        plane.nextError.assign(static_cast<std::size_t>(width) + 2, 0.0f);
    }
}

// Quantise for levels evenly spaced from paper to the top level (most
// multi-level planes): the step comes from arithmetic, not from tables, so
// the chain from one pixel's error to the next stays short. Chooses as
// Quantise does, without the bias (black planes are one-bit).
__attribute__((always_inline)) inline int Halftoner::QuantiseEven(const Plane& plane, float wanted, uint32_t noise) {
    const int steps = plane.count - 1;
    const float scaled = wanted * static_cast<float>(steps);  // above -steps, below 2 * steps
    const int lo = std::clamp(static_cast<int>(scaled + static_cast<float>(steps)) - steps, 0, steps - 1);
    const float position = scaled - static_cast<float>(lo);
    const int nearest = lo + (position > 0.5f ? 1 : 0);
    const float threshold = std::clamp(static_cast<float>(noise) * kUniformScale, kThresholdLow, kThresholdHigh);
    const int outer = lo + (position > threshold ? 1 : 0);
    const float triangle =
        static_cast<float>(noise >> 12) * kHalfScale + static_cast<float>(noise & 0xFFF) * kHalfScale - 1.0f;
    const int inner = std::clamp(lo + static_cast<int>(position + triangle + 1.5f) - 1, 0, steps);
    return (nearest == 0 || nearest == steps) ? outer : inner;
}

// The level of a multi-level plane for `wanted` (kLowest..kHighest) with the
// pixel's noise and black's coverage bias.
__attribute__((always_inline)) inline int Halftoner::Quantise(const Plane& plane, float wanted, uint32_t noise, float bias) {
    // The step [level[lo], level[lo + 1]] that holds the wanted
    // amount (the first or last step beyond the ends): a bin is
    // narrower than any step, so it holds one level at most.
    int lo = plane.stepOf[static_cast<int>((wanted - kLowest) * (kBins / (kHighest - kLowest)))];
    if (lo + 2 < plane.count && plane.level[lo + 1] <= wanted) ++lo;
    const float position = (wanted - plane.level[lo]) * plane.inverseStep[lo];
    const int nearest = lo + (position > 0.5f ? 1 : 0);
    // Both quantisers are worked out and one is taken without a
    // branch: the choice is random from pixel to pixel, and a
    // mispredicted branch would cost more than the arithmetic.
    const float threshold =
        std::clamp(static_cast<float>(noise) * kUniformScale + bias, kThresholdLow, kThresholdHigh);
    const int outer = lo + (position > threshold ? 1 : 0);
    const float triangle =
        static_cast<float>(noise >> 12) * kHalfScale + static_cast<float>(noise & 0xFFF) * kHalfScale - 1.0f;
    // position + triangle lies above -1.5, so truncating after
    // adding 1.5 rounds to the nearest step.
    const int inner = std::clamp(lo + static_cast<int>(position + triangle + 1.5f) - 1, 0, plane.count - 1);
    return (nearest == 0 || nearest == plane.count - 1) ? outer : inner;
}

void Halftoner::Row(const float* amounts) {
    for (int k = 0; k < active_; ++k) {
        Plane& plane = planes_[order_[k]];
        std::fill(plane.packed.begin(), plane.packed.end(), 0);
        std::fill(plane.nextError.begin(), plane.nextError.end(), 0.0f);
    }
    const int step = leftToRight_ ? 1 : -1;
    const std::size_t width = static_cast<std::size_t>(width_);
    // The error passed to the next pixel of the row, per plane: kept apart
    // from the row's error array so the chain from pixel to pixel stays in
    // registers. The planes of one pixel are independent chains and
    // overlap in the processor.
    float carry[kPlanes] = {};
    for (int i = 0; i < width_; ++i) {
        const int x = leftToRight_ ? i : width_ - 1 - i;
        // Error arrays are offset by one so x - 1 and x + 1 stay inside.
        const std::size_t at = static_cast<std::size_t>(x) + 1;
        float covered = 0.0f;
        for (int k = 0; k < active_; ++k) {
            const int p = order_[k];
            Plane& plane = planes_[p];
            const float amount = amounts[static_cast<std::size_t>(p) * width + static_cast<std::size_t>(x)];
            // Bare paper for this plane: no dot, and the error that reached
            // it is dropped, so a tint's error prints no dots beyond its edge.
            if (!(amount > 0.0f)) {
                carry[k] = 0.0f;
                continue;
            }
            const float wanted = std::clamp(std::min(amount, 1.0f) + plane.error[at] + carry[k], kLowest, kHighest);
            const uint32_t noise = Noise(static_cast<uint32_t>(x), row_, static_cast<uint32_t>(p));
            const float bias = p == 3 ? kCoverageBias * std::min(covered, 1.0f) : 0.0f;
            int chosen;
            if (plane.count == 2) {
                // One step from paper to the top level: the amount is the
                // position in it, and no table lies on the chain from one
                // pixel's error to the next.
                const float threshold =
                    std::clamp(static_cast<float>(noise) * kUniformScale + bias, kThresholdLow, kThresholdHigh);
                chosen = wanted > threshold ? 1 : 0;
            } else if (plane.evenSteps) {
                chosen = QuantiseEven(plane, wanted, noise);
            } else {
                chosen = Quantise(plane, wanted, noise, bias);
            }
            const float e = wanted - plane.level[chosen];
            carry[k] = e * (7.0f / 16.0f);
            float* next = plane.nextError.data();
            next[at - step] += e * (3.0f / 16.0f);
            next[at] += e * (5.0f / 16.0f);
            next[at + step] += e * (1.0f / 16.0f);
            covered += plane.level[chosen];
            // Level 0 is code 0: OR-ing it in changes nothing.
            const int bits = plane.bits;
            const int bitPos = x * bits;
            plane.packed[static_cast<std::size_t>(bitPos / 8)] |=
                static_cast<uint8_t>(plane.code[chosen] << (8 - bits - bitPos % 8));
        }
    }
    for (int k = 0; k < active_; ++k) {
        Plane& plane = planes_[order_[k]];
        plane.error.swap(plane.nextError);
    }
    ++row_;
    leftToRight_ = !leftToRight_;
}

}  // namespace rasterout::tool
