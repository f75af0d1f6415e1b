// The sheet end to end: where `print` places images and the test page
// (inside the printable area), what `preview` draws (the whole sheet, or
// the inked part with --crop; drops off the sheet in orange, counted), and
// what `print --verify` says, in the normal and the alternate call order.
// Where the drops land is read back from the written streams through the
// virtual printer.

// The tool is built only with the command-line tool on; without it these
// tests are absent.
#ifdef RASTEROUT_TOOL_PATH

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image/image_io.h"
#include "options.h"
#include "printer/verify.h"
#include "printer/virtual_printer.h"
#include "tool_runner.h"

namespace {

using rasterout::printer::PageSummary;
using rasterout::printer::PrinterGeometry;
using rasterout::tool::ColourSpace;
using rasterout::tool::FileFormat;
using rasterout::tool::Image;
using tooltest::RunResult;
using tooltest::RunTool;
using tooltest::TempDir;

// Paper code 65: a 54 x 86 mm card (1275 x 2031 at 600 dpi), small enough
// to print fast, with page-edge phases on most media.
constexpr const char* kCard = "65";
constexpr int kCardWidth = 2 * 1275, kCardHeight = 2 * 2031;  // 1/1200 inch

// An RGB picture of w x h: a black frame 4 pixels wide round a red field
// (magenta and yellow ink).
Image Framed(int w, int h) {
    Image image;
    image.width = w;
    image.height = h;
    image.space = ColourSpace::Rgb;
    image.pixels.assign(static_cast<std::size_t>(w) * h * 3, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* px = image.pixels.data() + (static_cast<std::size_t>(y) * w + x) * 3;
            if (x >= 4 && y >= 4 && x < w - 4 && y < h - 4) px[0] = 255;
        }
    }
    return image;
}

std::string WritePpm(const TempDir& dir, const std::string& name, const Image& image) {
    const std::string path = dir.File(name);
    std::string error;
    EXPECT_TRUE(rasterout::tool::WriteImage(path, image, FileFormat::Pnm, error)) << error;
    return path;
}

// Every page of a stream as the virtual printer sees it: its geometry and
// summary (where the drops lie, how many miss the sheet).
struct Printed {
    std::vector<PrinterGeometry> geometries;
    std::vector<PageSummary> pages;
};
class SummarySink : public rasterout::printer::PageSink {
public:
    explicit SummarySink(Printed& out) : out_(out) {}
    void BeginPage(int, const PrinterGeometry& g) override { out_.geometries.push_back(g); }
    void Line(const rasterout::printer::PageLine&) override {}
    void EndPage(const PageSummary& s) override { out_.pages.push_back(s); }

private:
    Printed& out_;
};

Printed ReadBack(const std::string& stream, const rasterout::tool::JobOptions& options) {
    const std::vector<uint8_t> bytes = tooltest::ReadBytes(stream);
    rasterout::tool::ParamsRecord record;
    rasterout::tool::BuildParams(options, record);
    Printed printed;
    SummarySink sink(printed);
    std::vector<rasterout::printer::StreamFault> faults;
    EXPECT_TRUE(rasterout::printer::RunVirtualPrinter(bytes.data(), bytes.size(),
                                                      rasterout::printer::SourceFor(record.params), sink, faults));
    for (const auto& f : faults) ADD_FAILURE() << f.message;
    return printed;
}

uint64_t OffSheet(const PageSummary& s) {
    uint64_t n = 0;
    for (uint64_t k : s.offSheet) n += k;
    return n;
}

// The printed area on the sheet, 1/1200 inch: left, top, right, bottom.
struct Extent {
    int64_t left, top, right, bottom;
};
Extent ExtentOf(const Printed& p) {
    const PrinterGeometry& g = p.geometries.at(0);
    const PageSummary& s = p.pages.at(0);
    EXPECT_TRUE(s.any);
    return Extent{g.SheetX(s.firstColumn), g.SheetY(s.firstLine), g.SheetX(s.lastColumn + 1),
                  g.SheetY(s.lastLine + 1)};
}

rasterout::tool::JobOptions CardJob(bool borderless) {
    rasterout::tool::JobOptions o;
    o.qualityCode = 10;  // high: print mode 2 with borders, 15 borderless
    o.paperSizeCode = 65;
    o.borderless = borderless;
    return o;
}

std::vector<std::string> Args(std::vector<std::string> args, bool borderless) {
    args.insert(args.end(), {"--no-progress", "--paper", kCard, "--quality", "high"});
    if (borderless) args.push_back("--borderless");
    return args;
}

// A picture with the card's shape fits the sheet whole: borderless it
// covers the sheet to every edge, with borders it keeps equal margins on
// opposite sides; no drop misses the sheet and every dot gets its drops.
// The test page stays inside the sheet too.
TEST(Sheet, ImagesAndTheTestPageFitThePrintableArea) {
    TempDir dir;
    const std::string picture = WritePpm(dir, "card.ppm", Framed(255, 406));
    for (bool borderless : {false, true}) {
        SCOPED_TRACE(borderless ? "borderless" : "with borders");
        const std::string out = dir.File("fit.prn");
        const RunResult run = RunTool(Args({"print", picture, "-o", out, "--verify"}, borderless), dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find("verify: every dot got its drops"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("miss"), std::string::npos) << run.err;
        const Printed printed = ReadBack(out, CardJob(borderless));
        EXPECT_EQ(OffSheet(printed.pages.at(0)), 0u);
        const Extent e = ExtentOf(printed);
        if (borderless) {
            // To the edges, within a 300-dpi pixel (4/1200 inch) and the
            // rounding of the fit.
            EXPECT_LE(e.left, 4);
            EXPECT_LE(e.top, 4);
            EXPECT_GE(e.right, kCardWidth - 4);
            EXPECT_GE(e.bottom, kCardHeight - 12);
        } else {
            EXPECT_GT(e.left, 100);
            EXPECT_GT(e.top, 100);
            EXPECT_NEAR(e.left, kCardWidth - e.right, 8);
            EXPECT_NEAR(e.top, kCardHeight - e.bottom, 12);
        }

        const std::string page = dir.File("page.prn");
        const RunResult test = RunTool(Args({"print", "--test-page", "-o", page, "--verify"}, borderless), dir);
        ASSERT_EQ(test.exitCode, 0) << test.err;
        EXPECT_EQ(test.err.find("miss"), std::string::npos) << test.err;
        EXPECT_EQ(OffSheet(ReadBack(page, CardJob(borderless)).pages.at(0)), 0u);
    }
}

// --fill covers the printable area (the picture's overflow cut off); the
// sizes given by --no-scale and --scale start at the area's top-left
// corner. A 100 x 50 picture on the card with borders (600 dpi, area
// about 1113 x 1889 pixels from pixel 0).
TEST(Sheet, FillNoScaleAndScalePlaceThePicture) {
    TempDir dir;
    const std::string picture = WritePpm(dir, "wide.ppm", Framed(100, 50));
    const std::string out = dir.File("p.prn");
    struct Case {
        const char* option;
        const char* value;
        int width;   // pixels across, -1: the whole area
        int height;  // lines down, -1: the whole area
    } const cases[] = {
        {"--fill", nullptr, -1, -1},
        {"--no-scale", nullptr, 100, 50},
        {"--scale", "250", 250, 125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        std::vector<std::string> args = {"print", picture, "-o", out, c.option};
        if (c.value != nullptr) args.push_back(c.value);
        const RunResult run = RunTool(Args(args, false), dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Printed printed = ReadBack(out, CardJob(false));
        const PrinterGeometry& g = printed.geometries.at(0);
        const PageSummary& s = printed.pages.at(0);
        EXPECT_EQ(s.firstColumn, 0);
        EXPECT_EQ(s.firstLine, 0);
        if (c.width < 0) {
            // The margins on the right and at the bottom equal those at the left and the top.
            EXPECT_NEAR(g.SheetX(s.lastColumn + 1), kCardWidth - g.SheetX(0), 2);
            EXPECT_NEAR(g.SheetY(s.lastLine + 1), kCardHeight - g.SheetY(0), 2);
        } else {
            EXPECT_EQ(s.lastColumn + 1, c.width);
            EXPECT_EQ(s.lastLine + 1, c.height);
        }
    }
    const RunResult both = RunTool(Args({"print", picture, "-o", out, "--fill", "--scale", "50"}, false), dir);
    EXPECT_EQ(both.exitCode, 2);
}

// `preview` draws the whole sheet at its size: a grey surround, the
// sheet's edge, the print where it lands. With --crop only the inked part.
// Drops that miss the sheet are orange and counted on standard error.
// Print mode 16 holds 6136 pixels of a line at 1200 dpi (5.11 in): on a
// sheet 148 mm wide (5.83 in) its line is narrower than the printable
// width, so the page goes to the middle of the sheet, equal margins left
// and right, and the tool says so once. A mode whose line holds the sheet
// (600 dpi, 10.2 in) places it as before and says nothing.
TEST(Sheet, APageTheModesLineCutsIsCentredAcrossTheSheet) {
    TempDir dir;
    const std::string strip = WritePpm(dir, "strip.ppm", Framed(300, 15));
    const std::string out = dir.File("strip.prn");
    rasterout::tool::JobOptions job;
    job.mediaCode = 15;    // class 4
    job.qualityCode = 10;  // high: print mode 16
    job.paperSizeCode = 21;
    const int sheetWidth = 148 * 1200 * 10 / 254;  // 1/1200 inch
    const RunResult run =
        RunTool({"print", strip, "-o", out, "--no-progress", "--media", "15", "--quality", "high", "--paper", "21"},
                dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("print mode 16 prints at most 130 mm of a line"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("pages are centred across the sheet"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    const Printed printed = ReadBack(out, job);
    EXPECT_EQ(OffSheet(printed.pages.at(0)), 0u);
    const Extent e = ExtentOf(printed);
    EXPECT_NEAR(e.right - e.left, 6136, 2);                      // the whole line, one pixel a column
    EXPECT_NEAR(e.left, sheetWidth - e.right, 4);                // centred, within a pixel and the rounding
    EXPECT_GT(e.left, 400);                                      // not against the left edge

    job.mediaCode = 0;
    job.qualityCode = 15;  // plain, standard: 600 dpi, a line of 10.2 in
    const RunResult wide = RunTool({"print", strip, "-o", out, "--no-progress", "--paper", "21"}, dir);
    ASSERT_EQ(wide.exitCode, 0) << wide.err;
    EXPECT_EQ(wide.err, "");
    const Extent w = ExtentOf(ReadBack(out, job));
    EXPECT_NEAR(w.left, sheetWidth - w.right, 8);
}

TEST(Preview, DrawsTheSheetAndWhatMissesIt) {
    TempDir dir;
    const std::string picture = WritePpm(dir, "small.ppm", Framed(100, 50));
    const std::string stream = dir.File("small.prn");
    ASSERT_EQ(RunTool(Args({"print", picture, "-o", stream, "--no-scale"}, false), dir).exitCode, 0);

    auto load = [](const std::string& path) {
        Image image;
        std::string error;
        EXPECT_TRUE(rasterout::tool::LoadImage(path, image, error)) << error;
        return image;
    };
    auto pixel = [](const Image& im, int x, int y) {
        const uint8_t* p = im.row(y) + 3 * x;
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    auto orange = [&](const Image& im) {
        int n = 0;
        for (int y = 0; y < im.height; ++y)
            for (int x = 0; x < im.width; ++x) n += pixel(im, x, y) == 0xFF8000;
        return n;
    };

    // The sheet (2550 x 4062 /1200 inch) and 1/8 inch round it, at 600 dpi
    // and one pixel per dot: 1425 x 2181.
    const std::string sheet = dir.File("sheet.png");
    RunResult run = RunTool({"preview", stream, "-o", sheet, "--paper", kCard, "--max-side", "4000"}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    Image im = load(sheet);
    EXPECT_EQ(im.width, 1425);
    EXPECT_EQ(im.height, 2181);
    EXPECT_EQ(pixel(im, 10, 10), 0xBEBEBE);            // the surround
    EXPECT_EQ(pixel(im, 75, 1000), 0x404040);          // the sheet's left edge
    EXPECT_EQ(pixel(im, 700, 1000), 0xFFFFFF);         // the sheet
    EXPECT_EQ(orange(im), 0);
    // The picture's black frame begins where page column 0 and line 0 lie:
    // 81 and 71 dots into the sheet (black ink on plain paper is L* 28 or
    // so: sRGB 0x4A or darker).
    EXPECT_LT(pixel(im, 75 + 81, 75 + 71), 0x606060);
    EXPECT_EQ(pixel(im, 75 + 80, 75 + 71), 0xFFFFFF);

    const std::string cropped = dir.File("crop.png");
    ASSERT_EQ(RunTool({"preview", stream, "-o", cropped, "--paper", kCard, "--crop"}, dir).exitCode, 0);
    im = load(cropped);
    EXPECT_EQ(im.width, 100);
    EXPECT_EQ(im.height, 50);

    // Twenty times as large runs off the sheet at the right and the bottom.
    const std::string big = dir.File("big.prn");
    ASSERT_EQ(RunTool(Args({"print", picture, "-o", big, "--scale", "2000"}, false), dir).exitCode, 0);
    run = RunTool({"preview", big, "-o", sheet, "--paper", kCard, "--max-side", "800"}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("drops miss the 54x86mm sheet ("), std::string::npos) << run.err;
    EXPECT_GT(orange(load(sheet)), 0);
}

// --verify in the normal and the alternate call order (one page ended by a
// form feed, the job by the flush), and with a blank page between two
// printed ones in the alternate order (which sends nothing for it).
TEST(Verify, BothCallOrdersAreCheckedAlike) {
    TempDir dir;
    const std::string picture = WritePpm(dir, "p.ppm", Framed(120, 80));
    Image white = Framed(40, 40);
    std::fill(white.pixels.begin(), white.pixels.end(), 255);
    const std::string blank = WritePpm(dir, "blank.ppm", white);
    for (bool alternate : {false, true}) {
        SCOPED_TRACE(alternate ? "alternate" : "normal");
        std::vector<std::string> args = {"print", picture, "-o", dir.File("v.prn"), "--verify", "--no-scale"};
        if (alternate) args.push_back("--alternate-order");
        RunResult run = RunTool(Args(args, false), dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        for (const char* plane : {"magenta: ", "yellow: ", "black: "})
            EXPECT_NE(run.err.find(std::string("verify: ") + plane), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("verify: every dot got its drops (1 page, "), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(" differ"), std::string::npos) << run.err;

        args = {"print", picture, blank, picture, "-o", dir.File("v3.prn"), "--verify", "--no-scale"};
        if (alternate) args.push_back("--alternate-order");
        run = RunTool(Args(args, false), dir);
        EXPECT_EQ(run.err.find("stream fault"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("page command"), std::string::npos) << run.err;
        if (alternate) {
            EXPECT_NE(run.err.find("job page 2 had no ink and was ended by a form feed"), std::string::npos)
                << run.err;
            EXPECT_NE(run.err.find("page 1: ended by a form feed"), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_NE(run.err.find("verify: every dot got its drops (3 pages, "), std::string::npos) << run.err;
        }
    }
}

}  // namespace

#endif  // RASTEROUT_TOOL_PATH
