// A page that arrives row by row (RowStreamSource) comes out exactly as the
// same picture resampled whole (MakeImageSource), whatever the ratio, while
// keeping only a window of rows.

// The tool's library is linked only with the command-line tool on.
#ifdef RASTEROUT_TOOL_PATH

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "page_source.h"

namespace {

using rasterout::tool::ColourSpace;
using rasterout::tool::Image;

Image Noise(int width, int height, ColourSpace space, unsigned seed) {
    Image image;
    image.width = width;
    image.height = height;
    image.space = space;
    std::mt19937 random(seed);
    image.pixels.resize(static_cast<std::size_t>(width) * height * image.channels());
    for (uint8_t& v : image.pixels) v = static_cast<uint8_t>(random());
    return image;
}

TEST(RowStreamSource, MatchesTheWholeImageAtAnyRatio) {
    struct Case {
        int sourceWidth, sourceHeight, width, height;
        ColourSpace space;
    };
    const Case cases[] = {
        {40, 30, 40, 30, ColourSpace::Rgb},     // same size
        {90, 120, 31, 37, ColourSpace::Grey},   // shrinking, uneven ratios
        {20, 15, 67, 58, ColourSpace::Cmyk},    // enlarging
        {200, 11, 50, 80, ColourSpace::Rgb},    // shrinking across, enlarging down
        {13, 300, 40, 9, ColourSpace::Grey},    // many source rows per output row
        {1, 1, 5, 4, ColourSpace::Rgb},         // a single pixel
        {12, 10, 36, 20, ColourSpace::Grey},    // few values at integer factors: the box filter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " -> " +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        Image image = Noise(c.sourceWidth, c.sourceHeight, c.space, static_cast<unsigned>(c.width * 7 + c.height));
        if (c.sourceWidth == 12) {
            for (uint8_t& v : image.pixels) v = v < 128 ? 0 : 255;
        }
        // The stream takes the filter the whole image chooses.
        const rasterout::tool::ResampleFilter filter = rasterout::tool::ChooseFilter(
            rasterout::tool::CountDistinctValues(image.pixels.data(), image.pixels.size() / image.channels(),
                                                 image.channels()),
            c.sourceWidth, c.sourceHeight, c.width, c.height);
        auto whole = rasterout::tool::MakeImageSource(image, c.width, c.height);
        rasterout::tool::RowStreamSource rows(c.space, c.sourceWidth, c.sourceHeight, c.width, c.height, filter);
        EXPECT_EQ(rows.hasBlack(), c.space == ColourSpace::Cmyk);
        std::vector<float> expected(static_cast<std::size_t>(c.width) * 4), got(expected.size());
        int made = 0;
        for (int sy = 0; sy < c.sourceHeight; ++sy) {
            ASSERT_TRUE(rows.Push(image.row(sy)));
            for (; made < rows.ready(); ++made) {
                whole->Row(made, expected.data());
                rows.Row(made, got.data());
                ASSERT_EQ(got, expected) << "row " << made;
            }
        }
        EXPECT_EQ(made, c.height);
        // Every row has arrived: one more is refused.
        EXPECT_FALSE(rows.Push(image.row(0)));
    }
}

TEST(RowStreamSource, RefusesRowsThatWouldOverwriteRowsStillNeeded) {
    const Image image = Noise(8, 64, ColourSpace::Grey, 1);
    rasterout::tool::RowStreamSource rows(ColourSpace::Grey, 8, 64, 8, 64);
    // No output row is made: the window fills and the next row is refused
    // rather than dropping row 0, which output row 0 needs.
    int pushed = 0;
    while (pushed < 64 && rows.Push(image.row(pushed))) ++pushed;
    EXPECT_LT(pushed, 64);
    EXPECT_GT(rows.ready(), 0);
}

}  // namespace

#endif  // RASTEROUT_TOOL_PATH
