// Round trip through the module and back: random pages in every print mode
// (bordered and borderless, blank stretches, several pages per job) are
// printed through the C interface, the stream is run through the virtual
// printer, and the drops it fires are checked against the planes handed in.

// The printer is built with the command-line tool; without it these tests
// are absent.
#ifdef RASTEROUT_PRINTER

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "printer/geometry.h"
#include "printer/verify.h"
#include "printer/virtual_printer.h"
#include "printer/print_job.h"
#include "rasterout/output.h"
#include "support/mode_cases.h"

using namespace rasterout::printer;
using printertest::PrintJob;
using testsupport::kModeCases;
using testsupport::ModeCase;
using testsupport::ParamsOf;

namespace {

// The shared cases, the borderless ones on a sheet whose bottom phases
// start near line 2000; and more pages with edge phases: the modes whose
// bordered pages have bottom phases on some media, and borderless pages of
// modes the shared rows print with borders only.
struct RoundTripCase {
    ModeCase mode;
    int16_t paper;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.mode.name; }

const RoundTripCase kMoreCases[] = {
    {{"mode5_edges", 29, 15, 1, 0, 0, 0, {4, 4, 4, 0, 0, 0, 0}}, 54},
    {{"mode6_borderless", 18, 10, 1, 0, 1, 0, {4, 4, 4, 0, 0, 0, 0}}, 3},
    {{"mode3_borderless", 1, 10, 0, 0, 1, 0, {2, 2, 2, 1, 0, 0, 0}}, 3},
    {{"mode4_borderless", 0, 5, 0, 0, 1, 0, {4, 4, 4, 1, 0, 0, 0}}, 3},
    {{"mode9_edges", 15, 5, 1, 0, 0, 0, {0, 0, 0, 0, 4, 4, 4}}, 54},
    {{"mode10_edges", 26, 0, 1, 0, 0, 0, {0, 0, 0, 0, 2, 2, 2}}, 54},
    {{"mode16_edges", 15, 10, 1, 0, 0, 1, {4, 4, 4, 0, 0, 0, 0}}, 54},
    {{"mode16_media6", 26, 10, 1, 0, 0, 1, {4, 4, 4, 0, 0, 0, 0}}, 3},
};

std::vector<RoundTripCase> Cases() {
    std::vector<RoundTripCase> cases;
    for (const ModeCase& c : kModeCases) cases.push_back({c, static_cast<int16_t>(c.borderless != 0 ? 54 : 3)});
    cases.insert(cases.end(), std::begin(kMoreCases), std::end(kMoreCases));
    return cases;
}

// Random planes for one page: inked stretches with blank stretches between
// them, random pixels of every code the plane takes (4-bit planes within
// the levels 0..8).
// Long blank stretches only between lines 600 and `quietFrom`; the first
// inked line is `firstLine` or up to 29 lines later.
PreparedPage RandomPage(const ModeFacts& mode, std::mt19937& rng, int width, int height, int quietFrom,
                        int firstLine) {
    PreparedPage page;
    page.width = width;
    std::uniform_int_distribution<int> percent(0, 99);
    int n = firstLine + static_cast<int>(rng() % 30);
    while (n < height) {
        const int length = 10 + static_cast<int>(rng() % 120);
        for (int k = 0; k < length && n < height; ++k, ++n) {
            if (percent(rng) < 8) continue;
            for (int p = 0; p < kPlanes; ++p) {
                const int bits = mode.inputBits[p];
                if (bits == 0 || percent(rng) < 10) continue;
                std::vector<uint8_t> bytes(static_cast<std::size_t>((width * bits + 7) / 8), 0);
                const int from = static_cast<int>(rng() % static_cast<unsigned>(width));
                const int to = from + static_cast<int>(rng() % static_cast<unsigned>(width - from));
                const int density = 5 + percent(rng) / 2;
                const int codes = bits == 4 ? 9 : (1 << bits);
                for (int x = from; x < to; ++x) {
                    if (percent(rng) >= density) continue;
                    const int code = 1 + static_cast<int>(rng() % static_cast<unsigned>(codes - 1));
                    bytes[static_cast<std::size_t>(x * bits / 8)] |=
                        static_cast<uint8_t>(code << (8 - bits - (x * bits) % 8));
                }
                page.SetLine(p, n, bytes.data(), bytes.size());
            }
        }
        // A blank stretch; only short ones near the top of the page and in
        // the bottom phases, where passes with nothing under their nozzles
        // move the paper and the head apart (see the page-edge tests).
        n += static_cast<int>(rng() % (n >= 600 && n < quietFrom ? 400 : 30));
    }
    return page;
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, EveryDotGetsItsDrops) {
    const ModeCase& c = GetParam().mode;
    const PrintParams params = ParamsOf(c, GetParam().paper);
    JobGeometry probe(params);
    PrinterGeometry first;
    ASSERT_TRUE(probe.NextPage(params, true, first));
    std::mt19937 rng(777u + static_cast<unsigned>(c.media * 31 + c.quality * 7 + c.slice + c.borderless * 3));
    // Bottom phases begin near line 1100 on the short sheet.
    const int quietFrom = (first.edgeFlags & 6) != 0 ? 1000 : 1 << 20;
    // A borderless page of a mode without a top-edge phase starts below the
    // top zone (see the page-edge tests for what a start inside it does).
    const int firstLine = (c.borderless == 1 && (first.edgeFlags & 1) == 0) ? 64 : 0;
    std::vector<PreparedPage> pages = {RandomPage(first.mode, rng, 400, 2600, quietFrom, firstLine),
                                       RandomPage(first.mode, rng, 300, 700, quietFrom, firstLine)};
    uint16_t status = 0;
    const std::vector<uint8_t> stream = PrintJob(params, first.mode, pages, status);
    ASSERT_EQ(status, 0);

    const VerifyOutcome outcome = VerifyStream(stream.data(), stream.size(), params, pages, 30);
    EXPECT_TRUE(outcome.streamOk);
    for (const StreamFault& f : outcome.faults) ADD_FAILURE() << "stream fault at " << f.offset << ": " << f.message;
    const VerifyReport& report = outcome.report;
    for (const StreamFault& f : report.commandFaults) ADD_FAILURE() << "page command at " << f.offset << ": " << f.message;
    for (const std::string& t : DescribeTotals(report)) SCOPED_TRACE(t);
    for (const Mismatch& m : report.first) ADD_FAILURE() << DescribeMismatch(m, report.pages);
    EXPECT_EQ(report.mismatches, 0u);
}

INSTANTIATE_TEST_SUITE_P(AllModes, RoundTrip, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                             return std::string(info.param.mode.name);
                         });

}  // namespace

#endif  // RASTEROUT_PRINTER
