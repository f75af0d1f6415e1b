// The drops the ink model assumes for every code of every plane, and the
// page grid it counts them on, against what the virtual printer sees the
// module fire: a page of one code on one plane, its extent, and the drops
// per page-grid position in its interior. A wrong
// entry in the model's drop table would make the separation aim at a
// volume the printer never lays.

#ifdef RASTEROUT_PRINTER

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "colour/ink_model.h"
#include "modes_table.h"
#include "print_job.h"
#include "printer/virtual_printer.h"

namespace {

using namespace rasterout;

// Mean volume units per page-grid position that `code` on `plane` lays,
// as printed: drops of every output plane times that plane's drop volume.
double PrintedVolume(const tool::Combination& c, const tool::colour::ModeModel& model, int plane, int code) {
    const int bits = c.info.inputBits[plane];
    const int width = 64, height = 192;
    printer::PreparedPage page;
    page.width = width;
    std::vector<uint8_t> line(static_cast<std::size_t>((width * bits + 7) / 8), 0);
    for (int x = 0; x < width; ++x) {
        const int bit = x * bits;
        line[static_cast<std::size_t>(bit / 8)] |= static_cast<uint8_t>(code << (8 - bits - bit % 8));
    }
    for (int n = 0; n < height; ++n) page.SetLine(plane, n, line.data(), line.size());
    tool::ParamsRecord record;
    tool::BuildParams(c.options, record);
    printer::ModeFacts facts;
    for (int p = 0; p < tool::kPlanes; ++p) facts.inputBits[p] = c.info.inputBits[p];
    uint16_t status = 0;
    const std::vector<uint8_t> stream = printertest::PrintJob(record.params, facts, {page}, status);
    EXPECT_EQ(status, 0);
    printer::CollectingSink sink;
    std::vector<printer::StreamFault> faults;
    printer::RunVirtualPrinter(stream.data(), stream.size(), printer::SourceFor(record.params), sink, faults);
    EXPECT_TRUE(faults.empty());
    if (sink.pages.empty() || !sink.pages[0].summary.any) return 0;
    const printer::PageSummary& s = sink.pages[0].summary;
    // The page grid the model counts on: the page's extent in page columns
    // and lines is its pixels and lines at the grid's pitch.
    const double columnsPerPixel = 25.4 / c.info.dpiX / model.gridXmm;
    const double linesPerLine = 25.4 / c.info.dpiY / model.gridYmm;
    EXPECT_EQ(s.lastColumn - s.firstColumn + 1, static_cast<int32_t>(std::lround(width * columnsPerPixel)))
        << "mode " << c.info.printMode << " plane " << plane;
    EXPECT_EQ(s.lastLine - s.firstLine + 1, static_cast<int32_t>(std::lround(height * linesPerLine)))
        << "mode " << c.info.printMode << " plane " << plane;
    // The middle half of the inked area, clear of the page's edges.
    const int32_t lines = s.lastLine - s.firstLine + 1, columns = s.lastColumn - s.firstColumn + 1;
    double volume = 0;
    long positions = 0;
    for (int32_t y = s.firstLine + lines / 4; y < s.firstLine + 3 * lines / 4; ++y) {
        for (int32_t x = s.firstColumn + columns / 4; x < s.firstColumn + 3 * columns / 4; ++x) {
            ++positions;
            for (int p = 0; p < tool::kPlanes; ++p) volume += sink.pages[0].At(p, y, x) * model.dropVolume[p];
        }
    }
    return positions > 0 ? volume / positions : 0;
}

TEST(InkDrops, EveryLevelLaysTheVolumeTheModelCounts) {
    // One combination per print mode and page grid (the 300-dpi class and
    // its black at half the positions differ from the 600-dpi ones).
    std::set<std::tuple<int, int, int>> seen;
    for (const tool::Combination& c : tool::SupportedCombinations(3, 0)) {
        if (c.options.borderless) continue;
        if (!seen.insert({c.info.printMode, c.info.lineStep, c.info.dpiX}).second) continue;
        const tool::colour::ModeModel model = tool::colour::ModeFor(c.info);
        for (int p = 0; p < tool::kPlanes; ++p) {
            const int bits = c.info.inputBits[p];
            if (bits == 0) continue;
            std::vector<double> want(static_cast<std::size_t>(1 << bits), 0.0);
            for (const auto& level : model.levels[p]) want[static_cast<std::size_t>(level.code)] = level.volume;
            for (int code = 1; code < (1 << bits); ++code) {
                EXPECT_NEAR(PrintedVolume(c, model, p, code), want[static_cast<std::size_t>(code)], 1e-9)
                    << "mode " << c.info.printMode << " plane " << p << " code " << code;
            }
        }
    }
}

}  // namespace

#endif  // RASTEROUT_PRINTER
