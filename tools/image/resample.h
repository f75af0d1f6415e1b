// Resampling of page rows: separable filters over rows of 4 floats per
// pixel (after the source's values have been decoded), one output row at a
// time from a window of filtered source rows, so a page can be resampled
// while its rows stream in.
//
// The kernel is our own separable Lanczos-3 rather than a library's: the
// libraries that have it resample whole images (or tiles they pull
// themselves), which does not fit rows pushed one at a time.
#ifndef RASTEROUT_TOOLS_IMAGE_RESAMPLE_H
#define RASTEROUT_TOOLS_IMAGE_RESAMPLE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rasterout::tool {

enum class ResampleFilter {
    // Lanczos-3 (3 lobes; as wide as 3 output pixels when shrinking):
    // photographs, any factor. Keeps the contrast of detail up to half the
    // output's Nyquist frequency within a few percent.
    Lanczos3,
    // Each output pixel the mean of the source pixels it covers (one pixel
    // replicated when enlarging): text and line art at integer factors,
    // whose edges stay hard and whose values stay the image's own.
    Box,
};

// The filter for an image of `distinctValues` distinct pixel values (more
// than kFewValues: any number above) resampled from sourceWidth x
// sourceHeight to width x height: Box when the image has few values and
// both directions scale by an integer factor (or its inverse), Lanczos3
// otherwise.
constexpr int kFewValues = 16;
ResampleFilter ChooseFilter(int distinctValues, int sourceWidth, int sourceHeight, int width, int height);

// Distinct pixel values of `pixels` (count pixels of `channels` bytes),
// counted up to kFewValues + 1.
int CountDistinctValues(const uint8_t* pixels, std::size_t count, int channels);

// Weights of the source samples that make one output sample: samples
// first .. first + weights.size() - 1, all inside the source (the edge
// sample stands for the ones beyond it), weights summing to 1.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};
std::vector<Taps> BuildTaps(int source, int target, ResampleFilter filter);

// One source row of `taps`' source width, 4 floats per pixel, filtered
// across into taps.size() pixels.
void FilterAcross(const std::vector<Taps>& taps, const float* in, float* out);

// Weighted sum of rows[k] (k over t.weights) into `out`, `count` floats,
// each clamped to [low, high].
void FilterDown(const Taps& t, const float* const* rows, std::size_t count, float low, float high, float* out);

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_IMAGE_RESAMPLE_H
