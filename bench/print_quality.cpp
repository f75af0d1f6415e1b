// Print quality as the paper would show it: a chart this program draws
// (a grey ramp, ramps of the primaries and secondaries, skin tones, a
// spread of sRGB colours, 1 % tints) and, in the long form, photographs,
// printed through the tool's whole path (image reading, separation,
// halftoning, the module) in every print mode a user reaches with
// --media, --quality and --black-only, then read back from the stream by
// the virtual printer and measured through the ink model: the drops of
// each plane over a patch's centre, as volume per area of each ink, as
// CIELAB D50.
//
// Colours are compared media-relative (the paper's white adapted to D50
// with the Bradford transform, as an ICC output profile's relative
// intent reads them) against the source colour as sRGB describes it.
// Only patches inside the mode's gamut count towards the mean and 95th
// percentile CIEDE2000: the gamut is sampled from the ink model within
// the media's ink limits (segment maxima per lightness and hue).
//
// Usage: print_quality [--short] [--doc FILE] [--images DIR] [--photos DIR]
//                      [--tool PATH] [--only TEXT] [--work DIR] [--no-a4]
//                      [--patches] [--keep] [--check] [--label TEXT]
// --short: a small chart in every mode, no photographs, no A4 pages, no
// pictures (the CI form). --doc writes the figures as Markdown (the whole
// of docs/print-quality.md); --images writes soft proofs there; --patches
// lists every chart patch and photograph block; --keep keeps the work folder's charts and
// streams; --label says in the document what was measured;
// --only takes the settings whose name ("class1 high black") holds TEXT. The exit
// status is 1 when a page could not be printed or read back, and with
// --check also when a colour setting misses a target (ΔE00, grey, skin,
// ink limit) with either intent (the CI form checks the short chart).
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "colour/ink_model.h"
#include "driver.h"
#include "exit_codes.h"
#include "image/image_io.h"
#include "mode_info.h"
#include "modes_table.h"
#include "options.h"
#include "preview.h"
#include "colour/colorimetry.h"
#include "printer/geometry.h"
#include "printer/soft_proof.h"
#include "printer/verify.h"
#include "printer/virtual_printer.h"

namespace {

namespace tool = rasterout::tool;
namespace colour = rasterout::tool::colour;
namespace printer = rasterout::printer;
using colour::Lab;
using colour::Xyz;

constexpr int kPlanes = printer::kPlanes;
constexpr int16_t kA4 = 3;

// ---- Source colours ---------------------------------------------------------

using printer::SrgbDecoder;

Xyz MediaRelative(const Xyz& c, const Xyz& white) { return colour::AdaptToD50(c, white); }

// ---- The chart ----------------------------------------------------------------

enum class Kind { Grey, Ramp, Skin, Spread, Tint, Photo };

// A measured part of a printed image: a rectangle of its pixels, of which
// the centre half (each way) is read.
struct Region {
    Kind kind = Kind::Spread;
    std::string name;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // image pixels
    bool lightSkin = false;
    // Read in cells of this many image pixels a side, whose colours are
    // averaged as light (0: the centre read as one).
    double cell = 0;
    // Filled in: the source's colour over the centre (media-relative Lab,
    // sRGB white = L* 100) and what printed there.
    Lab source;
    Lab printed;           // media-relative
    Xyz printedAbsolute;   // against the perfect diffuser
    double volume = 0;     // volume units per mm^2 of all inks
    double blackCover = 0; // share of the centre's dot positions with a black drop
    int startLines = -1;   // tints: caller lines from the top edge to the first drop (-1: none)
};

struct Chart {
    tool::Image image;
    std::vector<Region> regions;
};

void Fill(tool::Image& image, int x0, int y0, int x1, int y1, const uint8_t rgb[3]) {
    for (int y = y0; y < y1; ++y) {
        uint8_t* row = image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x0) * 3;
        for (int x = x0; x < x1; ++x, row += 3) std::memcpy(row, rgb, 3);
    }
}

struct PatchColour {
    Kind kind;
    std::string name;
    uint8_t rgb[3];
    bool lightSkin;
};

std::vector<PatchColour> ChartColours(bool shortForm) {
    std::vector<PatchColour> out;
    auto add = [&](Kind kind, const std::string& name, int r, int g, int b, bool light = false) {
        PatchColour p{kind, name, {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)}, light};
        out.push_back(p);
    };
    const int greySteps = shortForm ? 10 : 20;
    for (int k = 0; k <= greySteps; ++k) {
        const int v = static_cast<int>(std::lround(255.0 * k / greySteps));
        add(Kind::Grey, "grey " + std::to_string(v), v, v, v);
    }
    // Tints (towards white) and shades (towards black) of the primaries
    // and secondaries.
    const struct {
        const char* name;
        int r, g, b;
    } hues[] = {{"red", 1, 0, 0}, {"green", 0, 1, 0}, {"blue", 0, 0, 1},
                {"cyan", 0, 1, 1}, {"magenta", 1, 0, 1}, {"yellow", 1, 1, 0}};
    const std::vector<double> tints = shortForm ? std::vector<double>{0.33, 0.67, 1.0}
                                                : std::vector<double>{0.2, 0.4, 0.6, 0.8, 1.0};
    const std::vector<double> shades = shortForm ? std::vector<double>{0.5} : std::vector<double>{0.25, 0.5, 0.75};
    for (const auto& h : hues) {
        for (double t : tints) {
            auto c = [&](int on) { return static_cast<int>(std::lround(on ? 255.0 : 255.0 * (1.0 - t))); };
            add(Kind::Ramp, std::string(h.name) + " " + std::to_string(static_cast<int>(t * 100)) + "%", c(h.r), c(h.g),
                c(h.b));
        }
        for (double s : shades) {
            auto c = [&](int on) { return static_cast<int>(std::lround(on ? 255.0 * (1.0 - s) : 0.0)); };
            add(Kind::Ramp, std::string(h.name) + " shade " + std::to_string(static_cast<int>(s * 100)) + "%", c(h.r),
                c(h.g), c(h.b));
        }
    }
    // Skin, from the lightest to the darkest; the first four are light
    // skin (L* above 65), where no black should print.
    add(Kind::Skin, "skin very light", 255, 224, 196, true);
    add(Kind::Skin, "skin light pink", 241, 204, 190, true);
    add(Kind::Skin, "skin light", 234, 192, 160, true);
    add(Kind::Skin, "skin light olive", 224, 180, 140, true);
    if (!shortForm) {
        add(Kind::Skin, "skin medium", 198, 140, 105);
        add(Kind::Skin, "skin tan", 170, 112, 78);
        add(Kind::Skin, "skin brown", 126, 82, 56);
        add(Kind::Skin, "skin dark", 86, 56, 40);
    }
    // A spread of sRGB colours: a cube of levels (its neutral axis is the
    // grey ramp's business).
    const std::vector<int> levels = shortForm ? std::vector<int>{0, 128, 255} : std::vector<int>{0, 64, 128, 191, 255};
    for (int r : levels)
        for (int g : levels)
            for (int b : levels) {
                if (r == g && g == b) continue;
                add(Kind::Spread, "rgb " + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b), r, g, b);
            }
    return out;
}

// The chart at the mode's resolution: two 1 % tint strips (grey and
// cyan, 252 of 255) above the patches in rows.
Chart MakeChart(int dpiX, int dpiY, bool shortForm) {
    const double patchMm = shortForm ? 3.0 : 5.0;
    const int columns = shortForm ? 12 : 16;
    const double tintW = shortForm ? 18.0 : 36.0, tintH = shortForm ? 8.0 : 15.0;
    const std::vector<PatchColour> colours = ChartColours(shortForm);
    const int rows = static_cast<int>((colours.size() + columns - 1) / columns);
    const double px = dpiX / 25.4, py = dpiY / 25.4;
    Chart chart;
    tool::Image& image = chart.image;
    image.space = tool::ColourSpace::Rgb;
    image.width = static_cast<int>(std::lround(columns * patchMm * px));
    image.height = static_cast<int>(std::lround((tintH + 2.0 + rows * patchMm) * py));
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height * 3, 255);
    const struct {
        const char* name;
        uint8_t rgb[3];
    } tints[2] = {{"1% grey", {252, 252, 252}}, {"1% cyan", {252, 255, 255}}};
    for (int k = 0; k < 2; ++k) {
        Region r;
        r.kind = Kind::Tint;
        r.name = tints[k].name;
        r.x0 = std::lround(k * (tintW + 4.0) * px);
        r.x1 = std::lround((k * (tintW + 4.0) + tintW) * px);
        r.y0 = 0;
        r.y1 = std::lround(tintH * py);
        Fill(image, static_cast<int>(r.x0), static_cast<int>(r.y0), static_cast<int>(r.x1), static_cast<int>(r.y1),
             tints[k].rgb);
        chart.regions.push_back(r);
    }
    const double top = (tintH + 2.0) * py;
    for (std::size_t k = 0; k < colours.size(); ++k) {
        const int col = static_cast<int>(k % columns), row = static_cast<int>(k / columns);
        Region r;
        r.kind = colours[k].kind;
        r.name = colours[k].name;
        r.lightSkin = colours[k].lightSkin;
        r.x0 = std::lround(col * patchMm * px);
        r.x1 = std::lround((col + 1) * patchMm * px);
        r.y0 = std::lround(top + row * patchMm * py);
        r.y1 = std::lround(top + (row + 1) * patchMm * py);
        Fill(image, static_cast<int>(r.x0), static_cast<int>(r.y0), static_cast<int>(r.x1), static_cast<int>(r.y1),
             colours[k].rgb);
        chart.regions.push_back(r);
    }
    return chart;
}

// The photographs print this wide, and are read in cells of this side:
// small enough that a cell's detail is nearly flat, large enough to hold
// some hundred dot positions, so that the halftone's own grain averages out
// within it (at 0.25 mm the 300-dpi modes read flat blocks 0.6 dE00 off).
constexpr double kPhotoWidthMm = 60.0;
constexpr double kPhotoCellMm = 0.5;

// A photograph cut into blocks, each a region read in cells of `cell`
// image pixels (0: as one).
Chart PhotoChart(tool::Image image, int blocks, double cell = 0) {
    Chart chart;
    const double bw = static_cast<double>(image.width) / blocks, bh = static_cast<double>(image.height) / blocks;
    for (int j = 0; j < blocks; ++j)
        for (int i = 0; i < blocks; ++i) {
            Region r;
            r.kind = Kind::Photo;
            r.name = "block " + std::to_string(i) + "," + std::to_string(j);
            r.x0 = i * bw;
            r.x1 = (i + 1) * bw;
            r.y0 = j * bh;
            r.y1 = (j + 1) * bh;
            r.cell = cell;
            chart.regions.push_back(r);
        }
    chart.image = std::move(image);
    return chart;
}

// The source colour of each region's centre: mean XYZ of its pixels.
void SourceColours(Chart& chart, const SrgbDecoder& decode) {
    const tool::Image& im = chart.image;
    for (Region& r : chart.regions) {
        const double w = r.x1 - r.x0, h = r.y1 - r.y0;
        const int x0 = static_cast<int>(r.x0 + w / 4), x1 = std::max(x0 + 1, static_cast<int>(r.x1 - w / 4));
        const int y0 = static_cast<int>(r.y0 + h / 4), y1 = std::max(y0 + 1, static_cast<int>(r.y1 - h / 4));
        Xyz sum;
        int n = 0;
        for (int y = y0; y < y1 && y < im.height; ++y)
            for (int x = x0; x < x1 && x < im.width; ++x) {
                uint8_t rgb[3];
                const uint8_t* p = im.row(y) + static_cast<std::size_t>(x) * im.channels();
                if (im.space == tool::ColourSpace::Grey) {
                    rgb[0] = rgb[1] = rgb[2] = p[0];
                } else {
                    std::memcpy(rgb, p, 3);
                }
                const Xyz c = decode.Of(rgb);
                sum.X += c.X;
                sum.Y += c.Y;
                sum.Z += c.Z;
                ++n;
            }
        if (n > 0) r.source = colour::XyzToLab(Xyz{sum.X / n, sum.Y / n, sum.Z / n});
    }
}

// ---- Reading the printed page ------------------------------------------------------

// Where a region lies on the page: its centre and (for tints) its whole
// rectangle, in page columns and lines.
struct Window {
    int64_t c0, c1, l0, l1;          // centre
    int64_t fc0, fc1, fl0, fl1;      // whole
    double sums[kPlanes] = {};
    uint64_t blackDots = 0;
    int64_t firstLine = -1;
    // Cells: cellsX x cellsY over the centre, drops per plane of each.
    int cellsX = 1, cellsY = 1;
    std::vector<double> cellSums;
    int CellX(int64_t c) const { return static_cast<int>((c - c0) * cellsX / (c1 - c0)); }
    int CellY(int64_t l) const { return static_cast<int>((l - l0) * cellsY / (l1 - l0)); }
};

class RegionSink : public printer::PageSink {
public:
    // `left`, `top`: the caller pixel of the image's top-left pixel; `sx`,
    // `sy`: caller pixels per image pixel.
    RegionSink(std::vector<Region>& regions, const tool::ModeInfo& info, double left, double top, double sx, double sy)
        : regions_(regions), info_(info), left_(left), top_(top), sx_(sx), sy_(sy) {}

    void BeginPage(int page, const printer::PrinterGeometry& g) override {
        if (page != 0) return;
        geometry_ = g;
        const double ux = 1200.0 / info_.dpiX, uy = 1200.0 / info_.dpiY;  // 1/1200 inch per caller pixel
        auto column = [&](double imageX) {
            const double sheet = g.sheetLeft + (left_ + imageX * sx_) * ux;
            return static_cast<int64_t>(std::ceil((sheet - g.sheetLeft) / g.columnPitch - 1e-9));
        };
        auto line = [&](double imageY) {
            const double sheet = g.sheetTop + (top_ + imageY * sy_) * uy;
            return static_cast<int64_t>(std::ceil((sheet - g.sheetTop) / g.linePitch - 1e-9));
        };
        windows_.clear();
        for (const Region& r : regions_) {
            Window w;
            const double qw = (r.x1 - r.x0) / 4, qh = (r.y1 - r.y0) / 4;
            w.c0 = column(r.x0 + qw);
            w.c1 = std::max(w.c0 + 1, column(r.x1 - qw));
            w.l0 = line(r.y0 + qh);
            w.l1 = std::max(w.l0 + 1, line(r.y1 - qh));
            w.fc0 = column(r.x0);
            w.fc1 = column(r.x1);
            w.fl0 = line(r.y0);
            w.fl1 = line(r.y1);
            if (r.cell > 0) {
                w.cellsX = std::max(1, static_cast<int>(std::lround((r.x1 - r.x0) / 2 / r.cell)));
                w.cellsY = std::max(1, static_cast<int>(std::lround((r.y1 - r.y0) / 2 / r.cell)));
                w.cellsX = static_cast<int>(std::min<int64_t>(w.cellsX, w.c1 - w.c0));
                w.cellsY = static_cast<int>(std::min<int64_t>(w.cellsY, w.l1 - w.l0));
                w.cellSums.assign(static_cast<std::size_t>(w.cellsX) * w.cellsY * kPlanes, 0.0);
            }
            windows_.push_back(w);
        }
        started_ = true;
    }

    void Line(const printer::PageLine& line) override {
        if (!started_ || done_) return;
        for (std::size_t k = 0; k < windows_.size(); ++k) {
            Window& w = windows_[k];
            const bool centre = line.line >= w.l0 && line.line < w.l1;
            const bool whole = regions_[k].kind == Kind::Tint && line.line >= w.fl0 && line.line < w.fl1;
            if (!centre && !whole) continue;
            if (centre) {
                for (int p = 0; p < kPlanes; ++p) {
                    const std::vector<uint8_t>& counts = line.planes[p].counts;
                    const int64_t end = std::min<int64_t>(w.c1, static_cast<int64_t>(counts.size()));
                    uint64_t sum = 0;
                    for (int64_t c = std::max<int64_t>(0, w.c0); c < end; ++c) {
                        sum += counts[static_cast<std::size_t>(c)];
                        if (p == 3 && counts[static_cast<std::size_t>(c)] != 0) ++w.blackDots;
                    }
                    w.sums[p] += static_cast<double>(sum);
                    if (!w.cellSums.empty()) {
                        double* row = &w.cellSums[static_cast<std::size_t>(w.CellY(line.line)) * w.cellsX * kPlanes];
                        for (int64_t c = std::max<int64_t>(0, w.c0); c < end; ++c)
                            row[w.CellX(c) * kPlanes + p] += counts[static_cast<std::size_t>(c)];
                    }
                }
            }
            if (whole && w.firstLine < 0) {
                for (int p = 0; p < kPlanes && w.firstLine < 0; ++p) {
                    const std::vector<uint8_t>& counts = line.planes[p].counts;
                    const int64_t end = std::min<int64_t>(w.fc1, static_cast<int64_t>(counts.size()));
                    for (int64_t c = std::max<int64_t>(0, w.fc0); c < end; ++c)
                        if (counts[static_cast<std::size_t>(c)] != 0) {
                            w.firstLine = line.line;
                            break;
                        }
                }
            }
        }
    }

    void EndPage(const printer::PageSummary&) override { done_ = started_; }

    // Fills in what printed in each region.
    void Measure(const colour::InkModel& model) {
        const colour::Lab paperLab = model.media().paper;
        const Xyz paper = colour::LabToXyz(paperLab);
        const double uy = 1200.0 / info_.dpiY;
        for (std::size_t k = 0; k < windows_.size(); ++k) {
            const Window& w = windows_[k];
            Region& r = regions_[k];
            const double dots = static_cast<double>(w.c1 - w.c0) * static_cast<double>(w.l1 - w.l0);
            double mean[kPlanes];
            for (int p = 0; p < kPlanes; ++p) mean[p] = w.sums[p] / dots;
            double volume[colour::kInks] = {};
            model.VolumeFromDrops(mean, volume);
            const colour::Lab lab = model.LabOfVolume(volume);
            r.printedAbsolute = colour::LabToXyz(lab);
            if (!w.cellSums.empty()) {
                // Each cell's drops through the model, the cells' colours
                // averaged as light: the ink model is far from linear in the
                // drops, so the colour of a textured area's mean drops is
                // not the mean of its colours (a block of white and dark
                // detail would read as a mid tone far darker than it looks).
                Xyz sum;
                for (int cy = 0; cy < w.cellsY; ++cy) {
                    const int64_t lines = (w.l0 + ((cy + 1) * (w.l1 - w.l0) + w.cellsY - 1) / w.cellsY) -
                                          (w.l0 + (cy * (w.l1 - w.l0) + w.cellsY - 1) / w.cellsY);
                    for (int cx = 0; cx < w.cellsX; ++cx) {
                        const int64_t columns = (w.c0 + ((cx + 1) * (w.c1 - w.c0) + w.cellsX - 1) / w.cellsX) -
                                                (w.c0 + (cx * (w.c1 - w.c0) + w.cellsX - 1) / w.cellsX);
                        const double* cell = &w.cellSums[(static_cast<std::size_t>(cy) * w.cellsX + cx) * kPlanes];
                        double cellMean[kPlanes];
                        for (int p = 0; p < kPlanes; ++p) cellMean[p] = cell[p] / static_cast<double>(columns * lines);
                        double cellVolume[colour::kInks] = {};
                        model.VolumeFromDrops(cellMean, cellVolume);
                        const colour::Lab c = model.LabOfVolume(cellVolume);
                        const Xyz x = colour::LabToXyz(c);
                        sum.X += x.X;
                        sum.Y += x.Y;
                        sum.Z += x.Z;
                    }
                }
                const double n = static_cast<double>(w.cellsX) * w.cellsY;
                r.printedAbsolute = Xyz{sum.X / n, sum.Y / n, sum.Z / n};
            }
            r.printed = colour::XyzToLab(MediaRelative(r.printedAbsolute, paper));
            r.volume = volume[0] + volume[1] + volume[2] + volume[3];
            r.blackCover = static_cast<double>(w.blackDots) / dots;
            if (r.kind == Kind::Tint && w.firstLine >= 0)
                r.startLines = static_cast<int>(std::floor((w.firstLine - w.fl0) * geometry_.linePitch / uy));
        }
    }

private:
    std::vector<Region>& regions_;
    tool::ModeInfo info_;
    double left_, top_, sx_, sy_;
    printer::PrinterGeometry geometry_;
    std::vector<Window> windows_;
    bool started_ = false;
    bool done_ = false;
};

using Gamut = printer::InkGamut;

// ---- Printing -------------------------------------------------------------------------

struct Setting {
    tool::JobOptions options;
    std::string media, quality;
    bool black = false;
    tool::ModeInfo info;
    std::string Name() const { return media + " " + quality + (black ? " black" : ""); }
    std::string Slug() const { return media + "-" + quality + (black ? "-black" : ""); }
};

std::vector<Setting> Settings(const std::string& only) {
    std::vector<Setting> out;
    for (const tool::Combination& c : tool::SupportedCombinations(kA4, 0)) {
        if (c.options.borderless) continue;
        if (!c.options.blackOnly && c.options.modeSliceCode != tool::SliceNames().front().code) continue;
        Setting s;
        s.options = c.options;
        s.media = c.media;
        s.quality = c.quality;
        s.black = c.options.blackOnly;
        s.info = c.info;
        if (!only.empty() && s.Name().find(only) == std::string::npos) continue;
        out.push_back(s);
    }
    return out;
}

// Prints `chart` (written to `png`) with the scaling, reads the stream
// back and fills in its regions. False with `error` set when a step fails.
bool PrintAndMeasure(const Setting& s, Chart& chart, const tool::Scaling& scaling, const std::string& png,
                     const std::string& prn, const colour::InkModel& model, std::string& error,
                     tool::RenderingIntent intent = tool::RenderingIntent::Perceptual) {
    if (!tool::WriteImage(png, chart.image, tool::FileFormat::Png, error)) return false;
    tool::PrintRequest request;
    request.options = s.options;
    request.inputs = {png};
    request.output = prn;
    request.scaling = scaling;
    request.intent = intent;
    const tool::ExitCode code = tool::RunPrint(request, error);
    if (code != tool::kExitOk) {
        error = "print: " + error;
        return false;
    }
    // Where the tool put the image: the same fitting as the print.
    const tool::PrintableArea area = tool::AreaOf(s.options, s.info);
    tool::Placement placed;
    if (!tool::PlaceImage(chart.image.width, chart.image.height, area, s.info, scaling, placed, error)) return false;
    std::vector<uint8_t> stream;
    if (!tool::ReadAll(prn, stream, error)) return false;
    tool::ParamsRecord record;
    tool::BuildParams(s.options, record);
    RegionSink sink(chart.regions, s.info, placed.left, placed.top,
                    static_cast<double>(placed.width) / chart.image.width,
                    static_cast<double>(placed.height) / chart.image.height);
    std::vector<printer::StreamFault> faults;
    if (!printer::RunVirtualPrinter(stream.data(), stream.size(), printer::SourceFor(record.params), sink, faults) ||
        !faults.empty()) {
        error = "the virtual printer cannot follow the stream" + (faults.empty() ? "" : ": " + faults.front().message);
        return false;
    }
    sink.Measure(model);
    return true;
}

// Runs argv (a program and its arguments), returning its exit status with
// its wall time and peak resident memory (ru_maxrss, KiB); -1 when it could
// not be started.
int RunMeasured(char* const* argv, double& seconds, long& maxrssKib) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        execv(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child) return -1;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    maxrssKib = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Wall time and peak resident memory of `rasterout print` on an A4 page.
// A child's peak counts the pages it shared with its parent before exec,
// so the tool is started by a fresh copy of this program (--measure),
// whose own pages are few, and which reports on a pipe.
bool TimeA4(const std::string& toolPath, const Setting& s, const std::string& input, const std::string& prn,
            double& seconds, double& mib) {
    std::vector<std::string> args = {"/proc/self/exe", "--measure", toolPath, "print", input, "-o", prn, "--media",
                                     s.media, "--quality", s.quality, "--paper", "a4", "--no-progress"};
    if (s.black) args.push_back("--black-only");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    char text[128] = {};
    std::size_t got = 0;
    for (ssize_t n; got + 1 < sizeof text && (n = read(pipeEnds[0], text + got, sizeof text - 1 - got)) > 0;)
        got += static_cast<std::size_t>(n);
    close(pipeEnds[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    long kib = 0;
    if (std::sscanf(text, "%lf %ld", &seconds, &kib) != 2) return false;
    mib = static_cast<double>(kib) / 1024.0;
    return true;
}

// ---- Figures ------------------------------------------------------------------------------

double Percentile(std::vector<double> v, double q) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const double pos = q * (v.size() - 1);
    const std::size_t i = static_cast<std::size_t>(pos);
    const double f = pos - i;
    return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
}
double Mean(const std::vector<double>& v) {
    if (v.empty()) return NAN;
    double s = 0;
    for (double x : v) s += x;
    return s / v.size();
}

struct Figures {
    int inGamut = 0, patches = 0;
    double meanDe = NAN, p95De = NAN, maxDe = NAN;
    // The chart printed with the relative colorimetric intent.
    double relMeanDe = NAN, relP95De = NAN, relGreyMaxC = NAN, relSkinBlack = NAN, relBlackVolume = NAN;
    bool relGreyMonotone = true;
    double greyMaxDL = 0, greyMaxC = 0;
    bool greyMonotone = true;
    std::vector<double> greyIn, greyOut;
    double blackDensity = 0, blackL = 0, blackVolume = 0, volumeLimit = 0;
    double skinBlack = 0;
    int tintGrey = -1, tintCyan = -1;
    double photoMean = NAN, photoP95 = NAN;
    int photoIn = 0, photoBlocks = 0;
    double a4Seconds = NAN, a4Mib = NAN;
};

void ChartFigures(const Chart& chart, const Gamut& gamut, const colour::InkModel& model, bool black, Figures& f) {
    std::vector<double> de;
    const Region* darkest = nullptr;
    double lastL = -1;
    for (const Region& r : chart.regions) {
        if (r.kind == Kind::Tint) {
            (r.name.find("grey") != std::string::npos ? f.tintGrey : f.tintCyan) = r.startLines;
            continue;
        }
        ++f.patches;
        // Black-only modes print lightness alone: their gamut is the
        // neutral axis, and their colour figures compare L* alone.
        const bool inside = black ? colour::Chroma(r.source) < 2.0 && r.source.L >= gamut.minL() + 1.0
                                  : gamut.Contains(r.source);
        if (inside) {
            ++f.inGamut;
            de.push_back(colour::DeltaE00(r.source, r.printed));
        }
        if (r.kind == Kind::Grey) {
            f.greyIn.push_back(r.source.L);
            f.greyOut.push_back(r.printed.L);
            f.greyMaxDL = std::max(f.greyMaxDL, std::fabs(r.printed.L - r.source.L));
            f.greyMaxC = std::max(f.greyMaxC, colour::Chroma(r.printed));
            if (lastL >= 0 && r.printed.L <= lastL) f.greyMonotone = false;
            lastL = r.printed.L;
        }
        if (r.lightSkin) f.skinBlack = std::max(f.skinBlack, r.blackCover);
        if (darkest == nullptr || r.printedAbsolute.Y < darkest->printedAbsolute.Y) darkest = &r;
    }
    f.meanDe = Mean(de);
    f.p95De = Percentile(de, 0.95);
    f.maxDe = de.empty() ? NAN : *std::max_element(de.begin(), de.end());
    if (darkest != nullptr) {
        f.blackDensity = colour::Density(darkest->printedAbsolute.Y);
        f.blackL = colour::XyzToLab(darkest->printedAbsolute).L;
        f.blackVolume = darkest->volume;
    }
    f.volumeLimit = model.media().totalLimit;
}

}  // namespace

namespace {

struct Options {
    bool shortForm = false;
    bool a4 = true;
    bool patches = false;  // every patch's figures on standard output
    bool keep = false;     // keep the charts and streams in the work folder
    bool check = false;    // a colour setting that misses a target fails the run
    std::string doc, images, only, work;
    std::string label;  // what was measured (e.g. the commit), for the document
    std::string photos = "/usr/lib/python3/dist-packages/skimage/data";
    std::string tool = RASTEROUT_TOOL_PATH;
};

std::string Fixed(double v, int digits) {
    if (std::isnan(v)) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

// Settings whose soft proofs the document shows.
bool Pictured(const Setting& s) {
    static const char* const names[] = {"plain standard", "plain high",   "class1 high",
                                        "class4 highest", "class6 photo", "plain standard black"};
    for (const char* n : names)
        if (s.Name() == n) return true;
    return false;
}

// The soft proof of a stream, small enough for the document; `source`,
// when given, with its out-of-gamut colours hatched.
constexpr int kPictureSide = 140;
bool Proof(const std::string& prn, const std::string& png, const std::string& source, std::string& error) {
    tool::PreviewRequest request;
    request.input = prn;
    request.output = png;
    request.crop = true;
    request.maxSide = kPictureSide;
    if (!source.empty()) request.gamutWarning = {source};
    return tool::RunPreview(request, error) == tool::kExitOk;
}

// The targets a colour setting misses with one intent's chart: any of
// "ΔE00", "grey", "skin", "ink" (the darkest patch above the media's total
// limit by more than the halftone's noise, 1 %). NaN figures (the chart
// did not print) miss. `shortForm`: the grey's chroma is left out, since
// the small chart's 3 mm patches hold too few dots of the 300-dpi modes
// for the chroma of their halftone (up to 3 in plain standard, 0.7 on the
// full chart).
std::vector<std::string> Misses(const Figures& f, bool relative, bool shortForm = false) {
    const double mean = relative ? f.relMeanDe : f.meanDe, p95 = relative ? f.relP95De : f.p95De;
    const double greyC = relative ? f.relGreyMaxC : f.greyMaxC, skin = relative ? f.relSkinBlack : f.skinBlack;
    const double ink = relative ? f.relBlackVolume : f.blackVolume;
    const bool monotone = relative ? f.relGreyMonotone : f.greyMonotone;
    std::vector<std::string> out;
    if (!(mean <= 3.0 && p95 <= 6.0)) out.push_back("ΔE00");
    if (!(monotone && (shortForm || greyC <= 2.0))) out.push_back("grey");
    if (!(skin <= 0.005)) out.push_back("skin");
    if (!(ink <= f.volumeLimit * 1.01)) out.push_back("ink");
    return out;
}

void WriteDoc(const Options& o, const std::vector<Setting>& settings, const std::vector<Figures>& figures,
              const std::vector<std::string>& photoNames, const std::vector<std::string>& pictures,
              const std::string& gamutPicture) {
    std::FILE* out = std::fopen(o.doc.c_str(), "w");
    if (out == nullptr) {
        std::fprintf(stderr, "print_quality: cannot write %s\n", o.doc.c_str());
        return;
    }
    std::fprintf(out, "# Print quality\n\n");
    std::fprintf(out,
                 "What a page looks like on paper, in every print mode a user reaches with `--media`, `--quality` and\n"
                 "`--black-only` (A4, with borders, the standard mode slice), measured by `bench/print_quality.cpp`.\n"
                 "Regenerate this file and its pictures with\n\n"
                 "    bash scripts/print_quality.sh\n\n"
                 "(it builds `build/plain` and runs `print_quality --doc docs/print-quality.md --images docs/images`;\n"
                 "CTest runs `print_quality --short --check`, a smaller chart and no photographs, in the plain build,\n"
                 "and fails when a colour setting misses a target with either intent).\n\n"
                 "## How it is measured\n\n"
                 "- **The chart** is drawn by the program at each mode's resolution: a grey ramp (%s steps), tints\n"
                 "  and shades of red, green, blue, cyan, magenta and yellow, eight skin tones (the first four light),\n"
                 "  a cube of sRGB levels 0, 64, 128, 191, 255 without its neutral axis, and two 1 %% tints (sRGB 252\n"
                 "  grey and 252/255/255 cyan) above the patches. It is written as a PNG and printed by the tool's\n"
                 "  own path (`RunPrint`: reading, separation, halftoning, the module) at its own pixel size.\n"
                 "- **The photographs** (`astronaut`, `coffee`, `chelsea` of Debian's python3-skimage data) are printed\n"
                 "  60 mm wide and cut into 8 x 8 blocks.\n"
                 "- **Reading**: the stream goes through the virtual printer (`tools/printer/`), which counts the drops\n"
                 "  of every plane at every dot position. The drops over the centre half (each way) of a patch, as\n"
                 "  mean drops per dot position, become volume per mm^2 of each ink and then CIELAB D50 through the\n"
                 "  ink model (`tools/colour/ink_model.h`, `docs/ink-model.md`). A photograph's block is read so in\n"
                 "  cells of 0.5 mm, whose colours are averaged as light, as a measuring aperture averages them:\n"
                 "  the model is far from linear in the drops, and the colour of a textured block's mean drops is\n"
                 "  darker than the block (white and dark detail read as one deep mid tone).\n"
                 "- **Comparing**: the printed colour media-relative (the paper's white adapted to D50 with the\n"
                 "  Bradford transform, as an output profile's relative intent reads it), the source as sRGB defines\n"
                 "  it (LittleCMS, D50), CIEDE2000 (`tools/colour/colorimetry.h`). Mean and 95th percentile\n"
                 "  count the patches inside the mode's gamut only: the gamut is sampled from the ink model over ink\n"
                 "  volumes within the media's limits (21 even steps of each ink's coverage), as the most chroma\n"
                 "  per band of 4 L* and 10 degrees of hue, and a colour is inside when its chroma is below 97 %%\n"
                 "  of its band's and its L* above the darkest reachable (a near-neutral one: when its band's colours\n"
                 "  surround the neutral axis, since a mode's darkest colours are seldom neutral). Black-only modes\n"
                 "  print lightness only: their in-gamut patches are the neutral ones.\n"
                 "- **Intents**: the chart prints twice, with the tool's default perceptual intent (every figure\n"
                 "  but the \"relative\" column and the second list of targets) and with `--intent relative`\n"
                 "  (relative colorimetric, black-point compensation in the shadows).\n"
                 "- **Grey**: the ramp's printed L* against the input's (largest difference), its largest chroma, and\n"
                 "  whether L* rises with every step. **Black**: the darkest patch's density (-log10 Y against the\n"
                 "  perfect diffuser) and its ink volume per mm^2 against the media's total limit. **Skin**: the share\n"
                 "  of dot positions with a black drop in the light skin patches (the most of the four; black-only\n"
                 "  modes have no other ink). **1 %% tint**:\n"
                 "  caller lines from the strip's top edge to its first drop. **A4**: `rasterout print` of\n"
                 "  `astronaut.png` fitted to an A4 page, wall time and peak resident memory of the process.\n\n",
                 o.shortForm ? "11" : "21");
    if (!o.label.empty()) std::fprintf(out, "Measured on %s.\n\n", o.label.c_str());
    std::fprintf(out, "Targets: mean ΔE00 ≤ 3 and 95th percentile ≤ 6 in every colour mode; grey monotone with chroma ≤ 2;\n"
                      "black in light skin ≤ 0.5 %%.\n\n");
    // Which colour settings miss a target, so the table need not be read
    // row by row.
    std::fprintf(out, "## Against the targets\n\n");
    for (const bool relative : {false, true}) {
        std::map<std::string, std::string> missed;
        int colourSettings = 0;
        for (std::size_t k = 0; k < settings.size(); ++k) {
            if (settings[k].black) continue;
            ++colourSettings;
            for (const std::string& target : Misses(figures[k], relative)) {
                std::string& names = missed[target];
                names += (names.empty() ? "" : ", ") + settings[k].Name();
            }
        }
        auto which = [&](const char* target) {
            const auto found = missed.find(target);
            return found == missed.end() ? std::string("every one") : "all but " + found->second;
        };
        std::fprintf(out, "Of %d colour settings (%s):\n\n", colourSettings,
                     relative ? "`--intent relative`" : "default intent");
        std::fprintf(out, "- ΔE00 mean ≤ 3 and p95 ≤ 6: %s\n", which("ΔE00").c_str());
        std::fprintf(out, "- grey monotone with chroma ≤ 2: %s\n", which("grey").c_str());
        std::fprintf(out, "- black in light skin ≤ 0.5 %%: %s\n", which("skin").c_str());
        std::fprintf(out, "- ink at the darkest patch within the media's limit: %s\n\n", which("ink").c_str());
    }
    std::fprintf(out, "## Figures per setting\n\n");
    std::fprintf(out, "| setting | mode | dpi | in gamut | ΔE00 mean | ΔE00 p95 | ΔE00 max | relative: ΔE00 mean / p95 | grey max ΔL* | grey max C* | "
                      "grey monotone | black density | black L* | ink at black / limit | black in light skin | "
                      "1 %% grey start | 1 %% cyan start | photos ΔE00 mean / p95 | A4 s | A4 MiB |\n");
    std::fprintf(out, "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (std::size_t k = 0; k < settings.size(); ++k) {
        const Setting& s = settings[k];
        const Figures& f = figures[k];
        auto lines = [](int v) { return v < 0 ? std::string("none") : std::to_string(v); };
        std::fprintf(out, "| %s | %d | %dx%d | %d/%d | %s | %s | %s | %s / %s | %s | %s | %s | %s | %s | %s / %s | %s %% | %s | %s | %s / %s | %s | %s |\n",
                     s.Name().c_str(), s.info.printMode, s.info.dpiX, s.info.dpiY, f.inGamut, f.patches,
                     Fixed(f.meanDe, 2).c_str(), Fixed(f.p95De, 2).c_str(), Fixed(f.maxDe, 1).c_str(),
                     Fixed(f.relMeanDe, 2).c_str(), Fixed(f.relP95De, 2).c_str(), Fixed(f.greyMaxDL, 1).c_str(), Fixed(f.greyMaxC, 1).c_str(), f.greyMonotone ? "yes" : "**no**",
                     Fixed(f.blackDensity, 2).c_str(), Fixed(f.blackL, 1).c_str(), Fixed(f.blackVolume, 0).c_str(),
                     Fixed(f.volumeLimit, 0).c_str(), Fixed(100.0 * f.skinBlack, 2).c_str(), lines(f.tintGrey).c_str(),
                     lines(f.tintCyan).c_str(), Fixed(f.photoMean, 2).c_str(), Fixed(f.photoP95, 2).c_str(),
                     Fixed(f.a4Seconds, 2).c_str(), Fixed(f.a4Mib, 0).c_str());
    }
    std::fprintf(out, "\n## The grey ramp: printed L* per step\n\n| setting |");
    if (!figures.empty())
        for (double l : figures.front().greyIn) std::fprintf(out, " %s |", Fixed(l, 0).c_str());
    std::fprintf(out, "\n|---|");
    if (!figures.empty())
        for (std::size_t k = 0; k < figures.front().greyIn.size(); ++k) std::fprintf(out, "---|");
    std::fprintf(out, "\n");
    for (std::size_t k = 0; k < settings.size(); ++k) {
        std::fprintf(out, "| %s |", settings[k].Name().c_str());
        for (double l : figures[k].greyOut) std::fprintf(out, " %s |", Fixed(l, 1).c_str());
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "\n(The header row is the input's L*.)\n");
    if (!pictures.empty()) {
        std::fprintf(out, "\n## Soft proofs\n\n"
                          "`rasterout preview --crop` of the streams measured above: the drops of each pixel's dot\n"
                          "positions through the ink model (the colour of that area), adapted to the paper (the paper\n"
                          "shows white), written as sRGB through LittleCMS with the relative colorimetric intent.\n\n");
        std::fprintf(out, "| setting | chart | astronaut, 60 mm |\n|---|---|---|\n");
        for (const std::string& p : pictures) std::fprintf(out, "%s\n", p.c_str());
        if (!gamutPicture.empty()) {
            std::fprintf(out, "\n`rasterout preview --gamut-warning astronaut.png` of the photograph fitted to the page: the\n"
                              "colours of the source the mode cannot print are hatched in magenta.\n\n%s\n",
                         gamutPicture.c_str());
        }
    }
    if (!photoNames.empty()) {
        std::fprintf(out, "\nPhotographs measured: ");
        for (std::size_t k = 0; k < photoNames.size(); ++k)
            std::fprintf(out, "%s%s", k ? ", " : "", photoNames[k].c_str());
        std::fprintf(out, ".\n");
    }
    std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--measure") {
        double seconds = 0;
        long kib = 0;
        const int status = RunMeasured(argv + 2, seconds, kib);
        std::printf("%.3f %ld\n", seconds, kib);
        return status;
    }
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "print_quality: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--short") {
            o.shortForm = true;
        } else if (a == "--keep") {
            o.keep = true;
        } else if (a == "--check") {
            o.check = true;
        } else if (a == "--patches") {
            o.patches = true;
        } else if (a == "--no-a4") {
            o.a4 = false;
        } else if (a == "--doc") {
            o.doc = next();
        } else if (a == "--images") {
            o.images = next();
        } else if (a == "--photos") {
            o.photos = next();
        } else if (a == "--tool") {
            o.tool = next();
        } else if (a == "--only") {
            o.only = next();
        } else if (a == "--label") {
            o.label = next();
        } else if (a == "--work") {
            o.work = next();
        } else {
            std::fprintf(stderr,
                         "usage: print_quality [--short] [--doc FILE] [--images DIR] [--photos DIR] [--tool PATH] "
                         "[--only TEXT] [--work DIR] [--no-a4] [--patches] [--keep] [--check] [--label TEXT]\n");
            return 2;
        }
    }
    if (o.shortForm) o.a4 = false;
    std::string work = o.work;
    if (work.empty()) {
        char name[] = "/tmp/print_quality.XXXXXX";
        if (mkdtemp(name) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        work = name;
    }
    const SrgbDecoder decode;
    const std::vector<Setting> settings = Settings(o.only);
    std::vector<std::string> photoNames;
    std::vector<tool::Image> photos;
    if (!o.shortForm) {
        for (const char* name : {"astronaut", "coffee", "chelsea"}) {
            tool::Image image;
            std::string error;
            if (tool::LoadImage(o.photos + "/" + name + ".png", image, error)) {
                photos.push_back(std::move(image));
                photoNames.push_back(name);
            } else {
                std::fprintf(stderr, "print_quality: %s (left out)\n", error.c_str());
            }
        }
    }
    std::vector<Figures> figures(settings.size());
    std::vector<std::string> pictures;
    std::string gamutPicture;
    int failures = 0;
    for (std::size_t k = 0; k < settings.size(); ++k) {
        const Setting& s = settings[k];
        Figures& f = figures[k];
        const auto start = std::chrono::steady_clock::now();
        const colour::InkModel model(s.info);
        bool planes[kPlanes];
        for (int p = 0; p < kPlanes; ++p) planes[p] = model.mode().topDrops[p] > 0;
        const Gamut gamut(model, planes);
        Chart chart = MakeChart(s.info.dpiX, s.info.dpiY, o.shortForm);
        SourceColours(chart, decode);
        const std::string png = work + "/chart.png", prn = work + "/" + s.Slug() + "-chart.prn";
        std::string error;
        tool::Scaling scaling;
        scaling.none = true;
        if (!PrintAndMeasure(s, chart, scaling, png, prn, model, error)) {
            std::fprintf(stderr, "print_quality: %s: chart: %s\n", s.Name().c_str(), error.c_str());
            ++failures;
            continue;
        }
        ChartFigures(chart, gamut, model, s.black, f);
        {
            // The same chart through the relative colorimetric intent: the
            // in-gamut colours as they are, only the shadows compensated.
            Chart relative = MakeChart(s.info.dpiX, s.info.dpiY, o.shortForm);
            SourceColours(relative, decode);
            Figures rf;
            const std::string relativePrn = work + "/" + s.Slug() + "-chart-relative.prn";
            const bool printed = PrintAndMeasure(s, relative, scaling, png, relativePrn, model, error,
                                                 tool::RenderingIntent::RelativeColorimetric);
            if (!o.keep) std::remove(relativePrn.c_str());
            if (printed) {
                ChartFigures(relative, gamut, model, s.black, rf);
                f.relMeanDe = rf.meanDe;
                f.relP95De = rf.p95De;
                f.relGreyMaxC = rf.greyMaxC;
                f.relGreyMonotone = rf.greyMonotone;
                f.relSkinBlack = rf.skinBlack;
                f.relBlackVolume = rf.blackVolume;
                if (o.patches) {
                    for (const Region& r : relative.regions)
                        std::printf("  relative %-22s source %6.1f %6.1f %6.1f  printed %6.1f %6.1f %6.1f  dE00 %5.1f  %s\n",
                                    r.name.c_str(), r.source.L, r.source.a, r.source.b, r.printed.L, r.printed.a,
                                    r.printed.b, colour::DeltaE00(r.source, r.printed),
                                    r.kind == Kind::Tint ? "" : (s.black ? "" : gamut.Contains(r.source) ? "in gamut" : "outside"));
                }
            } else {
                std::fprintf(stderr, "print_quality: %s: chart, relative intent: %s\n", s.Name().c_str(), error.c_str());
                ++failures;
            }
        }
        if (o.patches) {
            for (const Region& r : chart.regions)
                std::printf("  %-22s source %6.1f %6.1f %6.1f  printed %6.1f %6.1f %6.1f  dE00 %5.1f  %s\n", r.name.c_str(),
                            r.source.L, r.source.a, r.source.b, r.printed.L, r.printed.a, r.printed.b,
                            colour::DeltaE00(r.source, r.printed),
                            r.kind == Kind::Tint ? "" : (s.black ? "" : gamut.Contains(r.source) ? "in gamut" : "outside"));
        }
        std::vector<double> photoDe;
        std::string photoPicture;
        for (std::size_t p = 0; p < photos.size(); ++p) {
            Chart photo = PhotoChart(photos[p], 8, kPhotoCellMm * photos[p].width / kPhotoWidthMm);
            SourceColours(photo, decode);
            tool::Scaling width;
            width.width = static_cast<int>(std::lround(kPhotoWidthMm / 25.4 * s.info.dpiX));
            const std::string photoPng = work + "/photo.png";
            const std::string photoPrn = work + "/" + s.Slug() + "-" + photoNames[p] + ".prn";
            if (!PrintAndMeasure(s, photo, width, photoPng, photoPrn, model, error)) {
                std::fprintf(stderr, "print_quality: %s: %s: %s\n", s.Name().c_str(), photoNames[p].c_str(),
                             error.c_str());
                ++failures;
                continue;
            }
            for (const Region& r : photo.regions) {
                if (o.patches)
                    std::printf("  %s %-12s source %6.1f %6.1f %6.1f  printed %6.1f %6.1f %6.1f  dE00 %5.1f  %s\n",
                                photoNames[p].c_str(), r.name.c_str(), r.source.L, r.source.a, r.source.b, r.printed.L,
                                r.printed.a, r.printed.b, colour::DeltaE00(r.source, r.printed),
                                s.black ? "" : gamut.Contains(r.source) ? "in gamut" : "outside");
                ++f.photoBlocks;
                const bool inside = s.black ? false : gamut.Contains(r.source);
                if (!inside) continue;
                ++f.photoIn;
                photoDe.push_back(colour::DeltaE00(r.source, r.printed));
            }
            if (!o.images.empty() && Pictured(s) && p == 0) {
                const std::string name = "proof-" + s.Slug() + "-" + photoNames[p] + ".png";
                if (Proof(photoPrn, o.images + "/" + name, "", error)) photoPicture = "![](images/" + name + ")";
                if (s.Name() == "class1 high") {
                    // The same print with the colours it cannot reach hatched
                    // (--gamut-warning); the photo is given at the size it printed.
                    tool::Image placed = photos[p];
                    const std::string warned = "proof-" + s.Slug() + "-" + photoNames[p] + "-gamut.png";
                    const std::string sourcePng = work + "/source.png";
                    tool::Scaling fit;
                    // Preview places the source as print does by default, so
                    // print this one that way too.
                    Chart again = PhotoChart(placed, 1);
                    const std::string fitPrn = work + "/fit.prn";
                    if (PrintAndMeasure(s, again, fit, sourcePng, fitPrn, model, error) &&
                        Proof(fitPrn, o.images + "/" + warned, sourcePng, error))
                        gamutPicture = "![" + s.Name() + ", " + photoNames[p] + ", --gamut-warning](images/" + warned + ")";
                    std::remove(fitPrn.c_str());
                    std::remove(sourcePng.c_str());
                }
            }
        }
        if (!o.keep)
            for (const std::string& name : photoNames) std::remove((work + "/" + s.Slug() + "-" + name + ".prn").c_str());
        f.photoMean = Mean(photoDe);
        f.photoP95 = Percentile(photoDe, 0.95);
        if (!o.images.empty() && Pictured(s)) {
            const std::string name = "proof-" + s.Slug() + "-chart.png";
            const std::string chartPicture = Proof(prn, o.images + "/" + name, "", error) ? "![](images/" + name + ")" : "";
            pictures.push_back("| " + s.Name() + " (mode " + std::to_string(s.info.printMode) + ") | " + chartPicture +
                               " | " + photoPicture + " |");
        }
        if (o.a4 && !photos.empty()) {
            const std::string a4prn = work + "/a4.prn";
            if (!TimeA4(o.tool, s, o.photos + "/" + photoNames.front() + ".png", a4prn, f.a4Seconds, f.a4Mib)) {
                std::fprintf(stderr, "print_quality: %s: the A4 page did not print\n", s.Name().c_str());
                ++failures;
            }
            std::remove(a4prn.c_str());
        }
        if (!o.keep) std::remove(prn.c_str());
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-24s mode %2d  in gamut %3d/%3d  dE00 mean %5s p95 %5s (relative %5s %5s)  grey dL %4s C %4s %s  D %4s  ink %5s/%5s  "
                    "skin K %5s%%  1%% start %s/%s  photos %5s  A4 %5ss %4sMiB  (%.1f s)\n",
                    s.Name().c_str(), s.info.printMode, f.inGamut, f.patches, Fixed(f.meanDe, 2).c_str(),
                    Fixed(f.p95De, 2).c_str(), Fixed(f.relMeanDe, 2).c_str(), Fixed(f.relP95De, 2).c_str(),
                    Fixed(f.greyMaxDL, 1).c_str(), Fixed(f.greyMaxC, 1).c_str(),
                    f.greyMonotone ? "monotone" : "NOT monotone", Fixed(f.blackDensity, 2).c_str(),
                    Fixed(f.blackVolume, 0).c_str(), Fixed(f.volumeLimit, 0).c_str(),
                    Fixed(100.0 * f.skinBlack, 2).c_str(), std::to_string(f.tintGrey).c_str(),
                    std::to_string(f.tintCyan).c_str(), Fixed(f.photoMean, 2).c_str(), Fixed(f.a4Seconds, 2).c_str(),
                    Fixed(f.a4Mib, 0).c_str(), took);
        std::fflush(stdout);
    }
    if (!o.keep) {
        std::remove((work + "/chart.png").c_str());
        std::remove((work + "/photo.png").c_str());
        if (o.work.empty()) rmdir(work.c_str());
    }
    if (!o.doc.empty()) WriteDoc(o, settings, figures, photoNames, pictures, gamutPicture);
    if (o.check) {
        for (std::size_t k = 0; k < settings.size(); ++k) {
            if (settings[k].black) continue;
            for (const bool relative : {false, true}) {
                for (const std::string& target : Misses(figures[k], relative, o.shortForm)) {
                    std::fprintf(stderr, "print_quality: %s, %s intent: misses the %s target\n", settings[k].Name().c_str(),
                                 relative ? "relative" : "perceptual", target.c_str());
                    ++failures;
                }
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
