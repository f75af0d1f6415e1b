// Tetrahedral interpolation in a regular 3-D grid, shared by the source
// decoder's and the separation's tables.
#ifndef RASTEROUT_TOOLS_COLOUR_INTERPOLATE_H
#define RASTEROUT_TOOLS_COLOUR_INTERPOLATE_H

#include <algorithm>
#include <cstddef>

namespace rasterout::tool::colour {

// `grid` holds n0 x n1 x n2 nodes of `stride` floats (node (i, j, k) at
// ((i * n1 + j) * n2 + k) * stride); f0..f2 are grid coordinates (clamped
// here). Writes the first `count` floats of the interpolated node.
inline void Tetrahedral(const float* grid, int n0, int n1, int n2, std::size_t stride, float f0, float f1, float f2,
                        int count, float* out) {
    f0 = std::clamp(f0, 0.0f, static_cast<float>(n0 - 1));
    f1 = std::clamp(f1, 0.0f, static_cast<float>(n1 - 1));
    f2 = std::clamp(f2, 0.0f, static_cast<float>(n2 - 1));
    const int i = std::min(static_cast<int>(f0), n0 - 2);
    const int j = std::min(static_cast<int>(f1), n1 - 2);
    const int k = std::min(static_cast<int>(f2), n2 - 2);
    const float t[3] = {f0 - static_cast<float>(i), f1 - static_cast<float>(j), f2 - static_cast<float>(k)};
    const std::size_t step[3] = {stride * static_cast<std::size_t>(n1) * static_cast<std::size_t>(n2),
                                 stride * static_cast<std::size_t>(n2), stride};
    // The axes by falling fraction: the path from the base corner to the
    // far one through the tetrahedron that holds the point.
    int a = 0, b = 1, c = 2;
    if (t[a] < t[b]) std::swap(a, b);
    if (t[b] < t[c]) std::swap(b, c);
    if (t[a] < t[b]) std::swap(a, b);
    const float* p0 = grid + (static_cast<std::size_t>(i) * n1 + static_cast<std::size_t>(j)) * n2 * stride +
                      static_cast<std::size_t>(k) * stride;
    const float* p1 = p0 + step[a];
    const float* p2 = p1 + step[b];
    const float* p3 = p2 + step[c];
    const float w0 = 1.0f - t[a], w1 = t[a] - t[b], w2 = t[b] - t[c], w3 = t[c];
    for (int n = 0; n < count; ++n) out[n] = w0 * p0[n] + w1 * p1[n] + w2 * p2[n] + w3 * p3[n];
}

}  // namespace rasterout::tool::colour

#endif  // RASTEROUT_TOOLS_COLOUR_INTERPOLATE_H
