/*
 * Resamples images with separable filters: weights are worked out once per output position along
 * an axis, then applied to float samples. ChooseFilter picks the kernel from the colour count that
 * CountDistinctValues gives and from the sizes; BuildTaps turns kernel and sizes into one Taps per
 * output column or row. FilterAcross applies a whole set of taps to one row, while FilterDown
 * takes a single Taps and blends the source rows it names. Neither pass checks indices, so both
 * depend on BuildTaps keeping every tap inside the source.
 */
#include "image/resample.h"

#include <algorithm>
#include <cmath>

namespace rasterout::tool {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The limit at 0 is given directly, since the quotient there would be 0/0.
double Sinc(double x) { return x == 0 ? 1.0 : std::sin(kPi * x) / (kPi * x); }

double Lanczos3(double x) { return std::fabs(x) < 3 ? Sinc(x) * Sinc(x / 3) : 0.0; }

// The sign tests come first so that neither remainder divides by zero. 300 to 600 and 600 to 300
// pass; 300 to 450 does not.
bool IntegerRatio(int source, int target) {
    return source > 0 && target > 0 && (target % source == 0 || source % target == 0);
}

}  // namespace

ResampleFilter ChooseFilter(int distinctValues, int sourceWidth, int sourceHeight, int width, int height) {
    // Both axes must pass, though one may grow while the other shrinks.
    if (distinctValues <= kFewValues && IntegerRatio(sourceWidth, width) && IntegerRatio(sourceHeight, height))
        return ResampleFilter::Box;
    return ResampleFilter::Lanczos3;
}

// Stops as soon as the limit is passed, so kFewValues + 1 means "more than kFewValues", not an
// exact count. `count` is in pixels, and up to 4 channels fit the packed value.
int CountDistinctValues(const uint8_t* pixels, std::size_t count, int channels) {
    uint32_t seen[kFewValues + 1];
    int distinct = 0;
    for (std::size_t i = 0; i < count; ++i) {
        uint32_t v = 0;
        for (int c = 0; c < channels; ++c) v = v << 8 | pixels[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
        if (std::find(seen, seen + distinct, v) != seen + distinct) continue;
        seen[distinct++] = v;
        if (distinct > kFewValues) break;
    }
    return distinct;
}

std::vector<Taps> BuildTaps(int source, int target, ResampleFilter filter) {
    std::vector<Taps> taps(static_cast<std::size_t>(std::max(0, target)));
    if (source <= 0) return taps;
    const double scale = static_cast<double>(source) / target;
    for (int x = 0; x < target; ++x) {
        Taps& t = taps[static_cast<std::size_t>(x)];
        // Weights by source index, the ones beyond an edge added to the
        // edge sample.
        std::vector<double> w;
        int lo = 0;
        if (source == target) {
            lo = x;
            w.assign(1, 1.0);
        } else if (filter == ResampleFilter::Box) {
            // The source pixels output pixel x covers, by the share of it
            // each covers (whole pixels at integer factors).
            const double from = x * scale, to = (x + 1) * scale;
            lo = static_cast<int>(std::floor(from));
            const int hi = std::min(source - 1, static_cast<int>(std::ceil(to)) - 1);
            // From 3 to 2 pixels, output 0 covers 0 to 1.5 and gets weights 1 and 0.5, which
            // become 2/3 and 1/3 once divided by their sum.
            for (int i = lo; i <= hi; ++i) w.push_back(std::min<double>(to, i + 1) - std::max<double>(from, i));
        } else {
            // Pixel centres lie at half positions: from 4 to 2 pixels, output 0 is centred at 0.5,
            // midway between samples 0 and 1.
            const double centre = (x + 0.5) * scale - 0.5;
            const double support = std::max(1.0, scale);  // the kernel stretched when shrinking
            const double radius = 3 * support;
            lo = static_cast<int>(std::ceil(centre - radius));
            const int hi = static_cast<int>(std::floor(centre + radius));
            for (int i = lo; i <= hi; ++i) w.push_back(Lanczos3((i - centre) / support));
        }
        // Fold the samples beyond the edges onto the edge samples.
        const int first = std::clamp(lo, 0, source - 1);
        const int last = std::clamp(lo + static_cast<int>(w.size()) - 1, 0, source - 1);
        std::vector<double> folded(static_cast<std::size_t>(last - first + 1), 0.0);
        double sum = 0;
        for (std::size_t k = 0; k < w.size(); ++k) {
            const int i = std::clamp(lo + static_cast<int>(k), first, last);
            folded[static_cast<std::size_t>(i - first)] += w[k];
            sum += w[k];
        }
        // Catches an empty or cancelling weight list before the division below; the output then
        // copies sample `first`.
        if (!(std::fabs(sum) > 1e-9)) {
            folded.assign(1, 1.0);
            sum = 1;
        }
        // Trim zero weights at the ends (the kernel's zeros at integer
        // offsets) so exact ratios read no more rows than they use.
        std::size_t begin = 0, end = folded.size();
        while (end - begin > 1 && folded[begin] == 0) ++begin;
        while (end - begin > 1 && folded[end - 1] == 0) --end;
        t.first = first + static_cast<int>(begin);
        // Dividing by the sum makes the weights add up to 1, so flat areas keep their level.
        for (std::size_t k = begin; k < end; ++k) t.weights.push_back(static_cast<float>(folded[k] / sum));
    }
    return taps;
}

// Pixels are four floats each, whatever the image's channels. `out` must not overlap `in`, which
// later outputs still read. Overshoot is left in the result.
void FilterAcross(const std::vector<Taps>& taps, const float* in, float* out) {
    for (std::size_t x = 0; x < taps.size(); ++x) {
        const Taps& t = taps[x];
        const float* s = in + 4 * static_cast<std::size_t>(t.first);
        float a = 0, b = 0, c = 0, d = 0;
        for (std::size_t k = 0; k < t.weights.size(); ++k, s += 4) {
            const float w = t.weights[k];
            a += w * s[0];
            b += w * s[1];
            c += w * s[2];
            d += w * s[3];
        }
        float* o = out + 4 * x;
        o[0] = a;
        o[1] = b;
        o[2] = c;
        o[3] = d;
    }
}

// `rows[k]` must be source row `t.first + k`, and `count` is in floats, not pixels. `t` needs at
// least one weight.
void FilterDown(const Taps& t, const float* const* rows, std::size_t count, float low, float high, float* out) {
    const float w0 = t.weights[0];
    const float* r0 = rows[0];
    for (std::size_t i = 0; i < count; ++i) out[i] = w0 * r0[i];
    for (std::size_t k = 1; k < t.weights.size(); ++k) {
        const float w = t.weights[k];
        const float* r = rows[k];
        for (std::size_t i = 0; i < count; ++i) out[i] += w * r[i];
    }
    // Lanczos rings beside a hard edge; the values past the range the
    // row can hold are cut off.
    for (std::size_t i = 0; i < count; ++i) out[i] = std::clamp(out[i], low, high);
}

}  // namespace rasterout::tool
