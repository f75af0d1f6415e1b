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

// A decoder hook decodes before the filter, so the filter averages what the
// hook returns (linear light), the source says which encoding its rows hold,
// and placed on a page, the paper around an XYZ image is white, not black.
TEST(PageSource, FiltersDecodedValuesAndKeepsTheirEncoding) {
    using rasterout::tool::RowDecoding;
    using rasterout::tool::RowEncoding;
    // Grey codes 0 and 255 side by side: a stand-in decoder maps a code to
    // its square (so the mean of the light is 0.5, the light of the mean
    // code 0.25).
    Image image;
    image.width = 2;
    image.height = 1;
    image.space = ColourSpace::Grey;
    image.pixels = {0, 255};
    RowDecoding decoding;
    decoding.encoding = RowEncoding::Xyz;
    decoding.decode = [](const uint8_t* row, int pixels, float* out) {
        for (int x = 0; x < pixels; ++x) {
            const float v = row[x] / 255.0f;
            out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = v * v;
            out[4 * x + 3] = 0;
        }
    };
    const auto source = rasterout::tool::MakeImageSource(image, 3, 1, decoding);
    ASSERT_EQ(source->encoding(), RowEncoding::Xyz);
    std::vector<float> row(3 * 4);
    source->Row(0, row.data());
    EXPECT_NEAR(row[4 + 1], 0.5f, 0.02f);  // the middle pixel

    rasterout::tool::RowStreamSource stream(ColourSpace::Grey, 2, 1, 3, 1, rasterout::tool::ResampleFilter::Lanczos3,
                                            decoding);
    EXPECT_EQ(stream.encoding(), RowEncoding::Xyz);
    EXPECT_EQ(rasterout::tool::RowStreamSource(ColourSpace::Grey, 2, 1, 3, 1).encoding(), RowEncoding::Ink);

    struct Case {
        RowEncoding encoding;
        float blank[4];
    };
    const Case cases[] = {{RowEncoding::Xyz, {0.9642f, 1.0f, 0.8249f, 0}}, {RowEncoding::Ink, {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        RowDecoding d = decoding;
        d.encoding = c.encoding;
        // The image at column 1 of a 4-pixel page; column 0 and 3 are paper.
        const auto page = rasterout::tool::MakePlacedSource(rasterout::tool::MakeImageSource(image, 2, 1, d), 1, 0, 0, 0,
                                                            4, 1);
        EXPECT_EQ(page->encoding(), c.encoding);
        std::vector<float> out(4 * 4);
        page->Row(0, out.data());
        for (int x : {0, 3}) {
            for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[4 * x + i], c.blank[i]) << "pixel " << x << " float " << i;
        }
        EXPECT_FLOAT_EQ(out[4 * 2 + 1], 1.0f);  // the image's white pixel
    }
}

}  // namespace

#endif  // RASTEROUT_TOOL_PATH
