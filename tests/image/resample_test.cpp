// Resampling keeps what a page needs from its image: hard edges of text and
// line art at integer factors, and the contrast of fine detail in photos.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "image/resample.h"
#include "page_source.h"

namespace {

using rasterout::tool::ColourSpace;
using rasterout::tool::Image;
using rasterout::tool::MakeImageSource;

Image Grey(int width, int height, const std::function<uint8_t(int, int)>& value) {
    Image image;
    image.width = width;
    image.height = height;
    image.space = ColourSpace::Grey;
    image.pixels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.pixels[static_cast<std::size_t>(y) * width + x] = value(x, y);
    return image;
}

TEST(Resample, IntegerEnlargementOfLineArtStaysHard) {
    // Glyph-like strokes one and two pixels wide: at 2x, 3x and 2x by 4x every
    // output pixel is its source pixel's ink, 0 or 1 and nothing between.
    const auto strokes = [](int x, int y) -> uint8_t {
        const bool ink = x % 7 == 0 || (y % 5 < 2 && x % 3 != 1) || (x + y) % 11 == 0;
        return ink ? 0 : 255;
    };
    const Image image = Grey(23, 17, strokes);
    const int factors[][2] = {{2, 2}, {3, 3}, {2, 4}};
    for (const auto& f : factors) {
        SCOPED_TRACE(std::to_string(f[0]) + "x" + std::to_string(f[1]));
        auto source = MakeImageSource(image, image.width * f[0], image.height * f[1]);
        std::vector<float> row(static_cast<std::size_t>(source->width()) * 4);
        for (int y = 0; y < source->height(); ++y) {
            source->Row(y, row.data());
            for (int x = 0; x < source->width(); ++x) {
                const float expected = strokes(x / f[0], y / f[1]) == 0 ? 1.0f : 0.0f;
                ASSERT_EQ(row[4 * static_cast<std::size_t>(x)], expected) << "at " << x << "," << y;
            }
        }
    }
    // A photograph at the same factor is interpolated, not replicated: a
    // ramp of 200 values doubled takes values between its neighbours'.
    const Image ramp = Grey(200, 4, [](int x, int) { return static_cast<uint8_t>(x + 20); });
    auto source = MakeImageSource(ramp, 400, 8);
    std::vector<float> row(400 * 4);
    source->Row(3, row.data());
    int repeated = 0;
    for (int x = 10; x < 390; x += 2) repeated += row[4 * static_cast<std::size_t>(x)] == row[4 * static_cast<std::size_t>(x) + 4];
    EXPECT_EQ(repeated, 0);
}

// The amplitude of a sine of `period` pixels fitted to `values` away from
// the ends.
double Amplitude(const std::vector<double>& values, double period) {
    const double pi = std::acos(-1.0);
    double s = 0, c = 0, mean = 0;
    const int from = static_cast<int>(values.size()) / 8, to = static_cast<int>(values.size()) - from;
    const int cycles = static_cast<int>((to - from) / period);
    const int end = from + static_cast<int>(std::lround(cycles * period));
    for (int i = from; i < end; ++i) mean += values[static_cast<std::size_t>(i)];
    mean /= end - from;
    for (int i = from; i < end; ++i) {
        s += (values[static_cast<std::size_t>(i)] - mean) * std::sin(2 * pi * i / period);
        c += (values[static_cast<std::size_t>(i)] - mean) * std::cos(2 * pi * i / period);
    }
    return 2 * std::hypot(s, c) / (end - from);
}

TEST(Resample, DetailAtHalfNyquistKeepsItsContrast) {
    // A sine at half the Nyquist frequency of the coarser of the two grids
    // (4 pixels a period there), across and down: the triangle filter
    // kept 75 % of it when shrinking.
    struct Case {
        int source, target;
    };
    const Case cases[] = {{1000, 400}, {960, 480}, {400, 1000}, {300, 900}, {512, 713}};
    const double pi = std::acos(-1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " -> " + std::to_string(c.target));
        const double sourcePeriod = 4.0 * std::max(1.0, static_cast<double>(c.source) / c.target);
        const double targetPeriod = sourcePeriod * c.target / c.source;
        const auto wave = [&](int i) { return static_cast<uint8_t>(std::lround(127.5 + 100 * std::sin(2 * pi * (i + 0.3) / sourcePeriod))); };
        for (const bool across : {true, false}) {
            SCOPED_TRACE(across ? "across" : "down");
            // The seven lines differ a little, so the image has more values
            // than line art and is filtered as a photograph.
            const Image image = across ? Grey(c.source, 7, [&](int x, int y) { return static_cast<uint8_t>(wave(x) + 3 * y); })
                                       : Grey(7, c.source, [&](int x, int y) { return static_cast<uint8_t>(wave(y) + 3 * x); });
            auto source = across ? MakeImageSource(image, c.target, 7) : MakeImageSource(image, 7, c.target);
            std::vector<double> values;
            std::vector<float> row(static_cast<std::size_t>(source->width()) * 4);
            for (int y = 0; y < source->height(); ++y) {
                source->Row(y, row.data());
                if (across && y == 0) {
                    for (int x = 0; x < source->width(); ++x) values.push_back(row[4 * static_cast<std::size_t>(x)]);
                } else if (!across) {
                    values.push_back(row[0]);
                }
            }
            // Its amplitude is 100 / 255 of the ink (the fit takes any phase).
            EXPECT_NEAR(Amplitude(values, targetPeriod), 100.0 / 255, 0.03 * 100.0 / 255);
        }
    }
}

}  // namespace
