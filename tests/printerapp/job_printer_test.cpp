// The job printer without a server: rows handed in as a client or an image
// sends them, the stream read back through the virtual printer; and the
// turns of an image's rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image_turn.h"
#include "job_printer.h"
#include "media.h"
#include "options.h"
#include "preview.h"
#include "printer/geometry.h"
#include "printer/virtual_printer.h"

namespace {

using rasterout::app::ImageFit;
using rasterout::app::JobPrinter;
using rasterout::app::PageFormat;
using rasterout::app::ResolvedJob;
namespace printer = rasterout::printer;

// Drops of every plane inside rectangles of the sheet (inches from its
// corner).
struct Window {
    double left, top, right, bottom;
    uint64_t drops[printer::kPlanes] = {};
    uint64_t Total() const {
        uint64_t total = 0;
        for (uint64_t d : drops) total += d;
        return total;
    }
};
class WindowSink : public printer::PageSink {
public:
    explicit WindowSink(std::vector<Window> windows) : windows(std::move(windows)) {}
    void BeginPage(int, const printer::PrinterGeometry& g) override { geometry_ = g; }
    void Line(const printer::PageLine& line) override {
        const double y = geometry_.SheetY(line.line) / 1200.0;
        for (int plane = 0; plane < printer::kPlanes; ++plane) {
            const std::vector<uint8_t>& counts = line.planes[plane].counts;
            for (std::size_t x = 0; x < counts.size(); ++x) {
                if (counts[x] == 0) continue;
                const double sx = geometry_.SheetX(static_cast<int64_t>(x)) / 1200.0;
                for (Window& w : windows) {
                    if (sx >= w.left && sx < w.right && y >= w.top && y < w.bottom) w.drops[plane] += counts[x];
                }
            }
        }
    }
    void EndPage(const printer::PageSummary&) override {}
    std::vector<Window> windows;

private:
    printer::PrinterGeometry geometry_;
};

// Plain paper, normal quality, 4x6 inch: a colour mode of 300 dpi or so.
ResolvedJob PlainJob() {
    rasterout::app::JobChoices choices;
    choices.mediaType = "stationery";
    choices.mediaWidth = 10160;
    choices.mediaLength = 15240;
    ResolvedJob job;
    std::string error;
    EXPECT_TRUE(rasterout::app::ResolveJob(choices, job, error)) << error;
    return job;
}

// One grey page of `width` x `height` rows at `dpi`, row y from `row(y)`,
// through a job printer (with `fit` when not null); the drops in each of
// `windows`.
std::vector<Window> PrintGreyPage(const ResolvedJob& job, int width, int height, int dpi, const ImageFit* fit,
                                  std::vector<Window> windows,
                                  const std::function<void(int, std::vector<uint8_t>&)>& row) {
    std::vector<uint8_t> stream;
    JobPrinter printer(job, [&](const uint8_t* data, std::size_t size) {
        stream.insert(stream.end(), data, data + size);
        return true;
    });
    printer.SetImageFit(fit);
    std::string error;
    PageFormat format;
    format.width = width;
    format.height = height;
    format.xdpi = format.ydpi = dpi;
    format.bitsPerColor = format.bitsPerPixel = 8;
    format.bytesPerLine = width;
    format.space = PageFormat::Space::Grey;
    EXPECT_TRUE(printer.StartJob(error)) << error;
    EXPECT_TRUE(printer.StartPage(format, error)) << error;
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        row(y, pixels);
        EXPECT_TRUE(printer.WriteRow(pixels.data(), error)) << error;
    }
    EXPECT_TRUE(printer.EndPage(error)) << error;
    printer.EndJob();

    WindowSink sink(std::move(windows));
    rasterout::tool::JobOptions options;
    options.paperSizeCode = job.options.paperSizeCode;
    std::string note;
    EXPECT_TRUE(rasterout::tool::OptionsFromStream(stream, options, note)) << note;
    rasterout::tool::ParamsRecord record;
    rasterout::tool::BuildParams(options, record);
    printer::JobGeometry geometry(record.params);
    std::vector<printer::StreamFault> faults;
    printer::RunVirtualPrinter(
        stream.data(), stream.size(),
        [&](int, bool printed, printer::PrinterGeometry& g) { return geometry.NextPage(record.params, printed, g); },
        sink, faults);
    EXPECT_TRUE(faults.empty()) << faults.front().message;
    return sink.windows;
}

// Columns of black and white, one source pixel each, shrunk by two: every
// printed pixel is the mean of as much black as white, which in light is
// Y = 0.5, the light of sRGB code 188 (Y 0.503), and in code values 127.5
// (Y 0.216, far darker). The pattern prints the ink of flat 188 to within
// what halftoning a square inch leaves (well under 3 %), and far from the
// ink of flat 128: the rows were decoded before they were filtered. Both
// as a raster page (at the sheet's corner, Lanczos-3) and as an image (its
// fit, and the box filter the tool takes for two values at half size).
TEST(JobPrinter, RowsAreResampledInLinearLight) {
    const ResolvedJob job = PlainJob();
    ASSERT_GT(job.mode.dpiX, 0);
    ASSERT_EQ(job.mode.dpiX, job.mode.dpiY);
    const int dpi = 2 * job.mode.dpiX;
    const int side = 2 * dpi;  // two inches
    ImageFit none;
    none.scaling = ImageFit::Scaling::None;
    none.ppi = dpi;
    none.distinctValues = 2;
    struct Case {
        const char* name;
        const ImageFit* fit;
        // The middle of the two printed inches: a raster page lies at the
        // sheet's corner, an image in the sheet's middle.
        Window middle;
    };
    const Case cases[] = {{"raster page", nullptr, {0.5, 0.5, 1.5, 1.5}}, {"image", &none, {1.5, 2.5, 2.5, 3.5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Window pattern =
            PrintGreyPage(job, side, side, dpi, c.fit, {c.middle}, [](int, std::vector<uint8_t>& row) {
                for (std::size_t x = 0; x < row.size(); ++x) row[x] = x % 2 == 0 ? 0 : 255;
            })[0];
        ImageFit flatFit = none;
        flatFit.distinctValues = 1;
        const ImageFit* flat = c.fit != nullptr ? &flatFit : nullptr;
        const Window light = PrintGreyPage(job, side, side, dpi, flat, {c.middle},
                                           [](int, std::vector<uint8_t>& row) { row.assign(row.size(), 188); })[0];
        const Window coded = PrintGreyPage(job, side, side, dpi, flat, {c.middle},
                                           [](int, std::vector<uint8_t>& row) { row.assign(row.size(), 128); })[0];
        ASSERT_GT(light.Total(), 0u);
        EXPECT_NEAR(static_cast<double>(pattern.Total()) / light.Total(), 1.0, 0.03)
            << pattern.Total() << " drops against " << light.Total();
        EXPECT_GT(static_cast<double>(coded.Total()) / light.Total(), 1.3)
            << coded.Total() << " against " << light.Total();
    }
}

// An image printed at its own size far past the sheet (30 x 45 inches at
// 100 ppi, `none`: centred on the 4x6 sheet, which shows its middle) is
// cut to the sheet, not refused, and lies where it belongs: its left half
// black, its right half white, the edge in the image's middle, 2 inches
// from the sheet's left edge. An integer factor (3) and two values: the
// box filter, whose edge stays where it is; each side is looked at from
// half a millimetre off the edge.
TEST(JobPrinter, ImagesLargerThanTheSheetAreCutToIt) {
    const ResolvedJob job = PlainJob();
    ASSERT_EQ(job.mode.dpiX, 300);
    ImageFit none;
    none.scaling = ImageFit::Scaling::None;
    none.ppi = 100;
    none.distinctValues = 2;
    const int width = 3000, height = 4500;
    const std::vector<Window> found =
        PrintGreyPage(job, width, height, 100, &none, {{1.5, 2.5, 1.98, 3.5}, {2.02, 2.5, 2.5, 3.5}},
                      [](int, std::vector<uint8_t>& row) {
                          for (std::size_t x = 0; x < row.size(); ++x) row[x] = x < row.size() / 2 ? 0 : 255;
                      });
    EXPECT_GT(found[0].Total(), 0u);
    EXPECT_EQ(found[1].Total(), 0u);
}

// A 2 x 3 image of six RGB pixels, a b / c d / e f, turned each way (the
// results drawn by hand): a quarter turn anticlockwise puts its right
// column on top, b d f over a c e; clockwise its left column, read upwards,
// e c a over f d b; half a turn f e / d c / b a. Each pixel's three bytes
// stay together.
TEST(TurnedImage, RowsAreTheImageTurned) {
    rasterout::tool::Image image;
    image.width = 2;
    image.height = 3;
    image.space = rasterout::tool::ColourSpace::Rgb;
    // Pixel a is the bytes "aA0", and so on.
    const auto rgb = [](const std::string& pixels) {
        std::string bytes;
        for (char pixel : pixels) bytes += {pixel, static_cast<char>(pixel - 32), '0'};
        return bytes;
    };
    const std::string bytes = rgb("abcdef");
    image.pixels.assign(bytes.begin(), bytes.end());
    using rasterout::app::Turn;
    struct Case {
        Turn turn;
        int width, height;
        const char* rows;
    };
    const Case cases[] = {
        {Turn::None, 2, 3, "abcdef"},
        {Turn::Anticlockwise, 3, 2, "bdface"},
        {Turn::Clockwise, 3, 2, "ecafdb"},
        {Turn::Half, 2, 3, "fedcba"},
    };
    for (const Case& c : cases) {
        rasterout::app::TurnedImage turned(image, c.turn);
        ASSERT_EQ(turned.width(), c.width);
        ASSERT_EQ(turned.height(), c.height);
        std::string rows;
        for (int y = 0; y < turned.height(); ++y) {
            const uint8_t* row = turned.Row(y);
            rows.append(row, row + 3 * turned.width());
        }
        EXPECT_EQ(rows, rgb(c.rows)) << static_cast<int>(c.turn);
    }
}

}  // namespace
