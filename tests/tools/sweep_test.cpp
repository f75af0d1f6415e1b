// Every parameter combination that has a print mode, printed with `print
// --verify` on two pages: one of bars and blank stretches (a blank top,
// black, colour and grey bars, long blank gaps, a blank stretch and a band
// at the bottom edge) and the test page; borderless combinations also on a
// picture that covers the whole sheet (ink from its first line, where a
// borderless page starts in the top-edge zone). Each must give every dot
// its drops, keep every drop on the sheet and carry the page commands the
// job asks for.
//
// The sheet is paper code 54 (55 x 91 mm), where the page-edge phases of
// the media that have them lie close together; RASTEROUT_SWEEP_PAPER=3 runs
// the same sweep on A4 (about ten times as long). The 278 runs take about
// three minutes of processor time in the plain build and ten times that
// with the sanitizers, so the sanitizer build sweeps one combination of
// each print mode, border and set of page-edge phases (35 of them).

// The tool is built only with the command-line tool on; without it these
// tests are absent.
#ifdef RASTEROUT_TOOL_PATH

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "image/image_io.h"
#include "modes_table.h"
#include "options.h"
#include "tool_runner.h"

namespace {

using rasterout::tool::Combination;
using rasterout::tool::Image;
using tooltest::RunResult;
using tooltest::RunTool;
using tooltest::TempDir;

int16_t SweepPaper() {
    const char* paper = std::getenv("RASTEROUT_SWEEP_PAPER");
    return paper != nullptr && *paper != '\0' ? static_cast<int16_t>(std::atoi(paper)) : 54;
}

// The page of bars and blank stretches, w x h pixels, laid out in fractions
// of its height so that every gap longer than a band on the small sheet
// stays longer on a large one.
Image BarsPage(int w, int h) {
    Image image;
    image.width = w;
    image.height = h;
    image.space = rasterout::tool::ColourSpace::Rgb;
    image.pixels.assign(static_cast<std::size_t>(w) * h * 3, 255);
    auto in = [](double v, double from, double to) { return v >= from && v < to; };
    for (int y = 0; y < h; ++y) {
        const double fy = (y + 0.5) / h;
        for (int x = 0; x < w; ++x) {
            const double fx = (x + 0.5) / w;
            uint8_t* px = image.pixels.data() + (static_cast<std::size_t>(y) * w + x) * 3;
            auto put = [px](int r, int g, int b) {
                px[0] = static_cast<uint8_t>(r);
                px[1] = static_cast<uint8_t>(g);
                px[2] = static_cast<uint8_t>(b);
            };
            const bool inner = in(fx, 0.05, 0.95);
            if (in(fy, 0.06, 0.10) && inner) {
                put(0, 0, 0);  // a black bar below the blank top
            } else if (in(fy, 0.12, 0.16) && inner) {
                const int third = static_cast<int>((fx - 0.05) / 0.3);
                put(third == 0 ? 255 : 0, third == 1 ? 255 : 0, third >= 2 ? 255 : 0);
            } else if (in(fy, 0.43, 0.50) && inner) {
                const int v = static_cast<int>(255 * (fx - 0.05) / 0.9);  // a grey ramp
                put(v, v, v);
            } else if (in(fy, 0.53, 0.56) && x % 8 == 0) {
                put(0, 0, 0);  // hairlines
            } else if (in(fy, 0.84, 0.86)) {
                put(0, 128, 255);
            } else if (in(fy, 0.94, 1.0)) {
                // The band at the bottom edge, after a blank stretch.
                if (fx < 0.3) put(0, 0, 0);
                else if (fx < 0.7) put(255, 0, 128);
                else put(120, 120, 120);
            }
        }
    }
    return image;
}

// A picture in the sheet's shape, ink to its edges: a black frame round
// colour ramps and a grey one.
Image FullPage(int w, int h) {
    Image image;
    image.width = w;
    image.height = h;
    image.space = rasterout::tool::ColourSpace::Rgb;
    image.pixels.assign(static_cast<std::size_t>(w) * h * 3, 0);
    for (int y = 3; y < h - 3; ++y) {
        for (int x = 3; x < w - 3; ++x) {
            uint8_t* px = image.pixels.data() + (static_cast<std::size_t>(y) * w + x) * 3;
            const int v = 255 * x / w;
            const int band = 3 * y / h;
            px[0] = static_cast<uint8_t>(band == 0 ? v : 255 - v);
            px[1] = static_cast<uint8_t>(band == 1 ? v : 255);
            px[2] = static_cast<uint8_t>(band == 2 ? v : 128);
        }
    }
    return image;
}

enum class Page { Bars, TestPage, Full };

struct SweepCase {
    Combination combination;
    Page page;
    std::string name;
};

// Failure messages name the case, not its bytes.
void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

std::vector<SweepCase> Cases() {
    std::vector<SweepCase> cases;
#ifdef RASTEROUT_SANITIZED
    std::set<std::tuple<int, bool, int>> seen;
#endif
    for (const Combination& c : rasterout::tool::SupportedCombinations(SweepPaper(), 0)) {
#ifdef RASTEROUT_SANITIZED
        if (!seen.insert({c.info.printMode, c.options.borderless, c.info.edgeFlags}).second) continue;
#endif
        for (Page page : {Page::Bars, Page::TestPage, Page::Full}) {
            if (page == Page::Full && !c.options.borderless) continue;
            std::string name = "mode" + std::to_string(c.info.printMode) + "_" + c.media + "_" + c.quality + "_" +
                               (c.options.blackOnly ? "black" : "colour") + "_" + c.slice + "_" +
                               (c.options.borderless ? "borderless" : "bordered") +
                               (page == Page::Bars ? "_bars" : page == Page::TestPage ? "_testpage" : "_full");
            for (char& ch : name)
                if (ch == '-') ch = '_';
            cases.push_back(SweepCase{c, page, name});
        }
    }
    return cases;
}

// The figure: 139 combinations resolve (the list `rasterout modes`
// shows).
TEST(Sweep, CoversEveryCombination) { EXPECT_EQ(rasterout::tool::SupportedCombinations(3, 0).size(), 139u); }

class Sweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(Sweep, EveryDotGetsItsDropsOnTheSheet) {
    const SweepCase& c = GetParam();
    const rasterout::tool::JobOptions& o = c.combination.options;
    TempDir dir;
    std::vector<std::string> args = {"print", "-o", dir.File("sweep.prn"), "--verify", "--no-progress", "--paper",
                                     std::to_string(o.paperSizeCode), "--media", std::to_string(o.mediaCode),
                                     "--quality", std::to_string(o.qualityCode), "--mode-slice",
                                     std::to_string(o.modeSliceCode)};
    if (o.blackOnly) args.push_back("--black-only");
    if (o.borderless) args.push_back("--borderless");
    if (c.page == Page::TestPage) {
        args.push_back("--test-page");
    } else {
        const std::string page = dir.File("page.ppm");
        const Image image = c.page == Page::Bars ? BarsPage(260, 430) : FullPage(130, 215);
        std::string error;
        ASSERT_TRUE(rasterout::tool::WriteImage(page, image, rasterout::tool::FileFormat::Pnm, error)) << error;
        args.push_back(page);
    }
    const RunResult run = RunTool(args, dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("verify: every dot got its drops (1 page, "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("miss"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Combinations, Sweep, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<SweepCase>& info) { return info.param.name; });

}  // namespace

#endif  // RASTEROUT_TOOL_PATH
