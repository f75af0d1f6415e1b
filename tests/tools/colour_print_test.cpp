// The colour path end to end: a chart of sRGB colours printed by the tool,
// the drops counted by the virtual printer, each patch's colour through
// the ink model. The in-gamut patches must land close to the chart's own
// colours (CIEDE2000, relative to the paper): what the separation aims at
// is what the planes, the halftoner and the module put on paper. And the
// same chart in ROMM RGB with its profile embedded prints the same colours.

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
#include "image/image_io.h"
#include "options.h"
#include "printer/verify.h"
#include "printer/virtual_printer.h"
#include "tool_runner.h"

#include <lcms2.h>
#include <tiffio.h>

namespace {

using namespace rasterout;
using namespace rasterout::tool;
using namespace rasterout::tool::colour;

constexpr int kLevels = 6;  // of each of R, G, B: 216 patches
constexpr int kCell = 40;   // pixels of a patch
constexpr int kMargin = 10; // pixels of each patch's edge left out of its measure

uint8_t Value(int level) { return static_cast<uint8_t>(level * 255 / (kLevels - 1)); }

// The chart: 36 patches across (red and green), 6 down (blue), sRGB.
Image Chart() {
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
    return chart;
}

ModeInfo ModeOf(const char* media, const char* quality, ParamsRecord& record) {
    JobOptions options;
    std::string error;
    EXPECT_TRUE(ParseCode(media, MediaNames(), "media", options.mediaCode, error));
    EXPECT_TRUE(ParseCode(quality, QualityNames(), "quality", options.qualityCode, error));
    BuildParams(options, record);
    return DescribeMode(record.params);
}

// Prints `file` with the tool and returns each patch's colour (row by row)
// from the drops in its middle, through the ink model, relative to the paper.
std::vector<Lab> PrintedPatches(const tooltest::TempDir& dir, const std::string& file, const char* media,
                                const char* quality) {
    std::vector<Lab> patches;
    const tooltest::RunResult run = tooltest::RunTool(
        {"print", file, "-o", dir.File("chart.prn"), "--media", media, "--quality", quality, "--no-scale", "--no-progress"},
        dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("profile"), std::string::npos) << run.err;
    ParamsRecord record;
    const ModeInfo info = ModeOf(media, quality, record);
    const std::vector<uint8_t> stream = tooltest::ReadBytes(dir.File("chart.prn"));
    printer::CollectingSink sink;
    std::vector<printer::StreamFault> faults;
    EXPECT_TRUE(printer::RunVirtualPrinter(stream.data(), stream.size(), printer::SourceFor(record.params), sink, faults));
    if (sink.pages.size() != 1) return patches;
    const printer::PrintedPage& page = sink.pages[0];
    const InkModel model(info);
    const int columnsPerPixel = static_cast<int>(std::lround(25.4 / info.dpiX / model.mode().gridXmm));
    const int linesPerLine = static_cast<int>(std::lround(25.4 / info.dpiY / model.mode().gridYmm));
    // The chart's black top-left patch is the page's first inked pixel.
    const int32_t top = page.summary.firstLine, left = page.summary.firstColumn;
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
            patches.push_back(model.RelativeLab(model.XyzOfCoverage(coverage)));
        }
    }
    return patches;
}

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
    std::string error;
    ASSERT_TRUE(WriteImage(dir.File("chart.png"), Chart(), FileFormat::Png, error)) << error;
    const SourceDecoder srgb(ColourSpace::Rgb, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.media) + " " + c.quality);
        const std::vector<Lab> printed = PrintedPatches(dir, dir.File("chart.png"), c.media, c.quality);
        ASSERT_EQ(printed.size(), static_cast<std::size_t>(kLevels * kLevels * kLevels));
        ParamsRecord record;
        const ModeInfo info = ModeOf(c.media, c.quality, record);
        std::vector<double> errors;
        for (int row = 0; row < kLevels; ++row) {
            for (int column = 0; column < kLevels * kLevels; ++column) {
                const uint8_t rgb[3] = {Value(column / kLevels), Value(column % kLevels), Value(row)};
                float xyz[4];
                srgb.Decode(rgb, 1, xyz);
                const Lab wanted = XyzToLab({xyz[0], xyz[1], xyz[2]});
                if (GamutDistance(info, wanted) < 1.0) {
                    errors.push_back(DeltaE00(printed[static_cast<std::size_t>(row * kLevels * kLevels + column)], wanted));
                }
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

// The same chart encoded in ROMM RGB, in a TIFF that carries the ROMM
// profile, prints as the sRGB chart does: the profile travels from the
// file through the reader to the separation.
TEST(ColourPrint, AnEmbeddedProfileGivesTheSameColours) {
    const cmsCIExyY white = {0.3457, 0.3585, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE romm = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(romm, nullptr, &size);
    std::vector<uint8_t> icc(size);
    cmsSaveProfileToMem(romm, icc.data(), &size);
    cmsHPROFILE srgbProfile = cmsCreate_sRGBProfile();
    cmsHTRANSFORM toRomm =
        cmsCreateTransform(srgbProfile, TYPE_RGB_8, romm, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(toRomm, nullptr);
    const Image chart = Chart();
    std::vector<uint8_t> encoded(chart.pixels.size());
    cmsDoTransform(toRomm, chart.pixels.data(), encoded.data(), static_cast<cmsUInt32Number>(chart.width * chart.height));
    cmsDeleteTransform(toRomm);
    cmsCloseProfile(srgbProfile);
    cmsCloseProfile(romm);

    tooltest::TempDir dir;
    const std::string tiffPath = dir.File("romm.tif");
    TIFF* tif = TIFFOpen(tiffPath.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(chart.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(chart.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(chart.height));
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(icc.size()), icc.data());
    for (int y = 0; y < chart.height; ++y) {
        ASSERT_EQ(TIFFWriteScanline(tif, &encoded[static_cast<std::size_t>(y) * chart.width * 3], static_cast<uint32_t>(y), 0), 1);
    }
    TIFFClose(tif);
    std::string error;
    ASSERT_TRUE(WriteImage(dir.File("chart.png"), chart, FileFormat::Png, error)) << error;

    const std::vector<Lab> fromSrgb = PrintedPatches(dir, dir.File("chart.png"), "class1", "standard");
    const std::vector<Lab> fromRomm = PrintedPatches(dir, tiffPath, "class1", "standard");
    ASSERT_EQ(fromSrgb.size(), fromRomm.size());
    // Each patch is halftoned on its own in both prints, and the ROMM
    // values are 8-bit: within the grain of a 20-pixel patch they agree
    // (SourceColour.EmbeddedProfilesAreHonoured holds the separation
    // itself to 1 per patch).
    double sum = 0, worst = 0;
    for (std::size_t i = 0; i < fromSrgb.size(); ++i) {
        const double e = DeltaE00(fromSrgb[i], fromRomm[i]);
        sum += e;
        worst = std::max(worst, e);
    }
    EXPECT_LE(sum / static_cast<double>(fromSrgb.size()), 1.0);
    EXPECT_LE(worst, 2.5);
}

}  // namespace

#endif  // RASTEROUT_TOOL_PATH
