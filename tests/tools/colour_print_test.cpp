// The colour path end to end: a chart of sRGB colours printed by the tool,
// the drops counted by the virtual printer, each patch's colour through
// the ink model. The in-gamut patches must land close to the chart's own
// colours (CIEDE2000, relative to the paper): what the separation aims at
// is what the planes, the halftoner and the module put on paper.

#ifdef RASTEROUT_TOOL_PATH

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "colour/ink_model.h"
#include "colour/separation.h"
#include "colour/source_colour.h"
#include "image_io.h"
#include "options.h"
#include "printer/verify.h"
#include "printer/virtual_printer.h"
#include "tool_runner.h"

namespace {

using namespace rasterout;
using namespace rasterout::tool;
using namespace rasterout::tool::colour;

constexpr int kLevels = 6;  // of each of R, G, B: 216 patches
constexpr int kCell = 40;   // pixels of a patch
constexpr int kMargin = 10; // pixels of each patch's edge left out of its measure

uint8_t Value(int level) { return static_cast<uint8_t>(level * 255 / (kLevels - 1)); }

TEST(ColourPrint, ChartPatchesLandOnTheirColours) {
    struct Case {
        const char* media;
        const char* quality;
    };
#ifdef RASTEROUT_SANITIZED
    const Case cases[] = {{"plain", "standard"}, {"class1", "highest"}};
#else
    const Case cases[] = {{"plain", "draft"}, {"plain", "standard"}, {"plain", "high"},
                          {"class1", "standard"}, {"class1", "highest"}, {"class4", "highest"}};
#endif
    tooltest::TempDir dir;
    // 36 patches across (red and green), 6 down (blue).
    Image chart;
    chart.width = kLevels * kLevels * kCell;
    chart.height = kLevels * kCell;
    chart.space = ColourSpace::Rgb;
    chart.pixels.resize(static_cast<std::size_t>(chart.width) * chart.height * 3);
    for (int y = 0; y < chart.height; ++y) {
        for (int x = 0; x < chart.width; ++x) {
            uint8_t* p = &chart.pixels[(static_cast<std::size_t>(y) * chart.width + x) * 3];
            const int column = x / kCell;
            p[0] = Value(column / kLevels);
            p[1] = Value(column % kLevels);
            p[2] = Value(y / kCell);
        }
    }
    std::string error;
    ASSERT_TRUE(WriteImage(dir.File("chart.png"), chart, FileFormat::Png, error)) << error;
    const SourceDecoder srgb(ColourSpace::Rgb, {});

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.media) + " " + c.quality);
        const tooltest::RunResult run =
            tooltest::RunTool({"print", dir.File("chart.png"), "-o", dir.File("chart.prn"), "--media", c.media,
                               "--quality", c.quality, "--no-scale", "--no-progress"},
                              dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        JobOptions options;
        ASSERT_TRUE(ParseCode(c.media, MediaNames(), "media", options.mediaCode, error));
        ASSERT_TRUE(ParseCode(c.quality, QualityNames(), "quality", options.qualityCode, error));
        ParamsRecord record;
        BuildParams(options, record);
        const ModeInfo info = DescribeMode(record.params);
        const std::vector<uint8_t> stream = tooltest::ReadBytes(dir.File("chart.prn"));
        printer::CollectingSink sink;
        std::vector<printer::StreamFault> faults;
        ASSERT_TRUE(printer::RunVirtualPrinter(stream.data(), stream.size(), printer::SourceFor(record.params), sink, faults));
        ASSERT_EQ(sink.pages.size(), 1u);
        const printer::PrintedPage& page = sink.pages[0];

        const InkModel model(info);
        const int columnsPerPixel = static_cast<int>(std::lround(25.4 / info.dpiX / model.mode().gridXmm));
        const int linesPerLine = static_cast<int>(std::lround(25.4 / info.dpiY / model.mode().gridYmm));
        // The chart's black top-left patch is the page's first inked pixel.
        const int32_t top = page.summary.firstLine, left = page.summary.firstColumn;
        std::vector<double> errors;
        for (int row = 0; row < kLevels; ++row) {
            for (int column = 0; column < kLevels * kLevels; ++column) {
                double drops[kPlanes] = {};
                long positions = 0;
                for (int y = row * kCell + kMargin; y < (row + 1) * kCell - kMargin; ++y) {
                    for (int line = y * linesPerLine; line < (y + 1) * linesPerLine; ++line) {
                        for (int x = column * kCell + kMargin; x < (column + 1) * kCell - kMargin; ++x) {
                            for (int col = x * columnsPerPixel; col < (x + 1) * columnsPerPixel; ++col) {
                                ++positions;
                                for (int p = 0; p < kPlanes; ++p) drops[p] += page.At(p, top + line, left + col);
                            }
                        }
                    }
                }
                for (double& d : drops) d /= static_cast<double>(positions);
                double volume[kInks], coverage[kInks];
                model.VolumeFromDrops(drops, volume);
                model.Coverage(volume, coverage);
                const Lab printed = model.RelativeLab(model.XyzOfCoverage(coverage));
                const uint8_t rgb[3] = {Value(column / kLevels), Value(column % kLevels), Value(row)};
                float xyz[4];
                srgb.Decode(rgb, 1, xyz);
                const Lab wanted = XyzToLab({xyz[0], xyz[1], xyz[2]});
                if (GamutDistance(info, wanted) < 1.0) errors.push_back(DeltaE00(printed, wanted));
            }
        }
        ASSERT_GE(errors.size(), 10u);
        std::sort(errors.begin(), errors.end());
        double mean = 0;
        for (double e : errors) mean += e;
        mean /= static_cast<double>(errors.size());
        const double p95 = errors[static_cast<std::size_t>(0.95 * static_cast<double>(errors.size() - 1))];
        EXPECT_LE(mean, 3.0) << errors.size() << " in-gamut patches";
        EXPECT_LE(p95, 6.0) << errors.size() << " in-gamut patches";
    }
}

}  // namespace

#endif  // RASTEROUT_TOOL_PATH
