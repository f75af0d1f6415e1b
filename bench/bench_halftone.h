// The benchmark's own halftoner: plain Floyd-Steinberg error diffusion with
// grey taken as black, as the tool halftoned when the benchmark's checksums
// were recorded. The benchmark measures the module, not the tool's image
// path, so it keeps this fixed algorithm and its streams stay the same
// whatever the tool's halftoning becomes.
#ifndef RASTEROUT_BENCH_BENCH_HALFTONE_H
#define RASTEROUT_BENCH_BENCH_HALFTONE_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "colour/halftone.h"
#include "mode_info.h"

namespace benchpage {

// Turns rows of ink amounts into packed lines of level codes, one line per plane that the mode
// uses. The constructor sizes the buffers, then Row separates each pixel's inks, picks a level per
// plane and spreads the rounding error, and Line hands out the result. Error and scan direction
// carry over from row to row, so rows must arrive in page order and a fresh page needs a fresh
// object.
class FixedHalftoner {
public:
    FixedHalftoner(const rasterout::tool::ModeInfo& info, int width) : info_(info), width_(width) {
        for (int p = 0; p < rasterout::tool::kPlanes; ++p) {
            Plane& plane = planes_[p];
            plane.bits = info.inputBits[p];
            if (plane.bits == 0) continue;
            plane.levels = rasterout::tool::PlaneLevels(info, p);
            plane.packed.assign(static_cast<std::size_t>((width * plane.bits + 7) / 8), 0);
            // One spare cell at each end lets the error spread past the first and last pixel
            // without a bounds check; pixel x lives at index x + 1.
            plane.error.assign(static_cast<std::size_t>(width) + 2, 0.0f);
            plane.nextError.assign(static_cast<std::size_t>(width) + 2, 0.0f);
        }
    }

    // `ink`: 4 x width values (cyan, magenta, yellow, black), black unused.
    void Row(const float* ink) {
        // The carried-in error is left alone here; only the output line and the next row's sums
        // start from zero.
        for (Plane& plane : planes_) {
            if (plane.bits == 0) continue;
            std::fill(plane.packed.begin(), plane.packed.end(), 0);
            std::fill(plane.nextError.begin(), plane.nextError.end(), 0.0f);
        }
        // Rows alternate direction, and the sign of step mirrors the error weights to match.
        const int step = leftToRight_ ? 1 : -1;
        for (int i = 0; i < width_; ++i) {
            const int x = leftToRight_ ? i : width_ - 1 - i;
            float inks[4];
            Separate(ink + 4 * x, inks);
            for (int p = 0; p < rasterout::tool::kPlanes; ++p) {
                Plane& plane = planes_[p];
                if (plane.bits == 0) continue;
                const std::size_t at = static_cast<std::size_t>(x) + 1;
                // Planes from index 4 up reuse the inks of planes p - 4. The clamp limits how much
                // carried error can build up.
                const float wanted = std::clamp(inks[p % 4] + plane.error[at], -0.5f, 1.5f);
                const rasterout::tool::Level* best = &plane.levels[0];
                if (wanted > 0.0f) {
                    const rasterout::tool::Level* end = plane.levels.data() + plane.levels.size();
                    // The search relies on levels sorted by rising amount. A tie goes to the lower
                    // level: between 0 and 1, wanted 0.5 gives 0, while 0.6 gives 1 and passes on
                    // an error of -0.4.
                    const rasterout::tool::Level* above = best + 1;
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
                    // Pixels fill each byte from the high bit down: with 2 bits, x = 5 gives
                    // bitPos 10, so byte 1, shift 4. A code must not straddle bytes, so bits has
                    // to divide 8.
                    const int bitPos = x * plane.bits;
                    plane.packed[static_cast<std::size_t>(bitPos / 8)] |=
                        static_cast<uint8_t>(best->code << (8 - plane.bits - bitPos % 8));
                }
            }
        }
        for (Plane& plane : planes_) {
            if (plane.bits == 0) continue;
            // The sums gathered for the row below become its input; the old buffer is cleared when
            // Row next runs.
            plane.error.swap(plane.nextError);
        }
        leftToRight_ = !leftToRight_;
    }

    // The reference shows the latest row only and is overwritten by the next Row; a plane with
    // zero bits yields an empty vector.
    const std::vector<uint8_t>& Line(int plane) const { return planes_[plane].packed; }

private:
    struct Plane {
        int bits = 0;
        std::vector<rasterout::tool::Level> levels;
        std::vector<uint8_t> packed;
        std::vector<float> error;
        std::vector<float> nextError;
    };

    void Separate(const float* v, float (&out)[4]) const {
        const float c = v[0], m = v[1], y = v[2], k = 0.0f;
        if (info_.colorPrinting == 0) {
            out[0] = out[1] = out[2] = 0;
            out[3] = std::min(1.0f, k + 0.30f * c + 0.59f * m + 0.11f * y);
            return;
        }
        if (info_.inputBits[3] != 0) {
            // The shared part of the three inks moves to black: 0.8, 0.5, 0.6 becomes 0.3, 0, 0.1
            // with black 0.5.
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

    rasterout::tool::ModeInfo info_;
    int width_;
    bool leftToRight_ = true;
    Plane planes_[rasterout::tool::kPlanes];
};

}  // namespace benchpage

#endif  // RASTEROUT_BENCH_BENCH_HALFTONE_H
