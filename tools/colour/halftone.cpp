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

Halftoner::Halftoner(const ModeInfo& info, int width) : info_(info), width_(width) {
    for (int p = 0; p < kPlanes; ++p) {
        Plane& plane = planes_[p];
        plane.bits = info.inputBits[p];
        if (plane.bits == 0) continue;
        plane.levels = PlaneLevels(info, p);
        plane.packed.assign(static_cast<std::size_t>((width * plane.bits + 7) / 8), 0);
        plane.error.assign(static_cast<std::size_t>(width) + 2, 0.0f);
        plane.nextError.assign(static_cast<std::size_t>(width) + 2, 0.0f);
    }
}

void Halftoner::Separate(const float* ink, bool sourceHasBlack, int x, float (&out)[4]) const {
    const float* v = ink + 4 * x;
    float c = v[0], m = v[1], y = v[2], k = sourceHasBlack ? v[3] : 0.0f;
    if (info_.colorPrinting == 0) {
        out[0] = out[1] = out[2] = 0;
        out[3] = std::min(1.0f, k + 0.30f * c + 0.59f * m + 0.11f * y);
        return;
    }
    if (info_.inputBits[3] != 0) {
        const float grey = std::min(c, std::min(m, y));
        out[0] = c - grey;
        out[1] = m - grey;
        out[2] = y - grey;
        out[3] = std::min(1.0f, k + grey);
        return;
    }
    out[0] = std::min(1.0f, c + k);
    out[1] = std::min(1.0f, m + k);
    out[2] = std::min(1.0f, y + k);
    out[3] = 0;
}

void Halftoner::Row(const float* ink, bool sourceHasBlack) {
    for (Plane& plane : planes_) {
        if (plane.bits == 0) continue;
        std::fill(plane.packed.begin(), plane.packed.end(), 0);
        std::fill(plane.nextError.begin(), plane.nextError.end(), 0.0f);
    }
    const int step = leftToRight_ ? 1 : -1;
    for (int i = 0; i < width_; ++i) {
        const int x = leftToRight_ ? i : width_ - 1 - i;
        float inks[4];
        Separate(ink, sourceHasBlack, x, inks);
        for (int p = 0; p < kPlanes; ++p) {
            Plane& plane = planes_[p];
            if (plane.bits == 0) continue;
            // Error arrays are offset by one so x - 1 and x + 1 stay inside.
            const std::size_t at = static_cast<std::size_t>(x) + 1;
            const float wanted = std::clamp(inks[PlaneInk(p)] + plane.error[at], -0.5f, 1.5f);
            // The nearest level: levels are sorted, so stop at the first
            // one at or above the wanted ink and compare it with the one below.
            const Level* best = &plane.levels[0];
            if (wanted > 0.0f) {
                const Level* end = plane.levels.data() + plane.levels.size();
                const Level* above = best + 1;
                while (above != end && above->amount < wanted) ++above;
                if (above == end) {
                    best = above - 1;
                } else {
                    best = (above->amount - wanted) < (wanted - (above - 1)->amount) ? above : above - 1;
                }
            }
            const float error = wanted - best->amount;
            if (error != 0.0f) {
                plane.error[at + step] += error * (7.0f / 16.0f);
                plane.nextError[at - step] += error * (3.0f / 16.0f);
                plane.nextError[at] += error * (5.0f / 16.0f);
                plane.nextError[at + step] += error * (1.0f / 16.0f);
            }
            if (best->code != 0) {
                const int bitPos = x * plane.bits;
                plane.packed[static_cast<std::size_t>(bitPos / 8)] |=
                    static_cast<uint8_t>(best->code << (8 - plane.bits - bitPos % 8));
            }
        }
    }
    for (Plane& plane : planes_) {
        if (plane.bits == 0) continue;
        plane.error.swap(plane.nextError);
    }
    leftToRight_ = !leftToRight_;
}

}  // namespace rasterout::tool
