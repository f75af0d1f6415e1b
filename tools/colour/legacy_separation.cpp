/*
 * Turns a row of interleaved CMYK ink into plane-major amounts, the layout Halftoner::Row reads,
 * by fixed arithmetic on each pixel alone.
 */
#include "colour/legacy_separation.h"

#include <algorithm>
#include <cstddef>

namespace rasterout::tool {

void LegacySeparate(const ModeInfo& info, const float* ink4, bool hasBlack, int width, float* amounts) {
    const std::size_t w = static_cast<std::size_t>(width);
    // Planes the mode does not take are skipped below and keep this zero.
    std::fill(amounts, amounts + kPlanes * w, 0.0f);
    const bool takes[kPlanes] = {info.inputBits[0] != 0, info.inputBits[1] != 0, info.inputBits[2] != 0,
                                 info.inputBits[3] != 0, info.inputBits[4] != 0, info.inputBits[5] != 0,
                                 info.inputBits[6] != 0};
    for (std::size_t x = 0; x < w; ++x) {
        const float* v = ink4 + 4 * x;
        const float c = v[0], m = v[1], y = v[2], k = hasBlack ? v[3] : 0.0f;
        float out[4];
        if (info.colorPrinting == 0) {
            out[0] = out[1] = out[2] = 0;
            // The weights sum to 1, so full c, m and y without k already give solid black.
            out[3] = std::min(1.0f, k + 0.30f * c + 0.59f * m + 0.11f * y);
        } else if (takes[3]) {
            // For example, c 0.8, m 0.5, y 0.6, k 0.2 become 0.3, 0, 0.1 and black 0.7.
            const float grey = std::min(c, std::min(m, y));
            out[0] = c - grey;
            out[1] = m - grey;
            out[2] = y - grey;
            out[3] = std::min(1.0f, k + grey);
        } else {
            // With no black plane to carry k, each colour takes it in full.
            out[0] = std::min(1.0f, c + k);
            out[1] = std::min(1.0f, m + k);
            out[2] = std::min(1.0f, y + k);
            out[3] = 0;
        }
        for (int p = 0; p < kPlanes; ++p) {
            // Planes 4..6 get the same amounts as 0..2.
            if (takes[p]) amounts[static_cast<std::size_t>(p) * w + x] = out[p % 4];
        }
    }
}

}  // namespace rasterout::tool
