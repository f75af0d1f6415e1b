// What the module's page-start and page-edge steps do to the printed page,
// seen through the virtual printer: every dot on its own line, the whole
// page one line higher where a doubled-feed page starts on an odd line. The
// pages are diagonals: caller line n inks columns n mod 400 and
// 400 + n / 400 of every plane, so every drop tells which line it came from.

// The printer is built with the command-line tool; without it these tests
// are absent.
#ifdef RASTEROUT_PRINTER

#include <gtest/gtest.h>

#include <cstring>

#include "printer/print_job.h"
#include "printer/verify.h"
#include "printer/virtual_printer.h"

using namespace rasterout::printer;
using printertest::FirstPageGeometry;
using printertest::PrintJob;
using printertest::SourceOf;

namespace {

PrintParams Params(int16_t media, int16_t quality, int16_t slice, int16_t borderless, int16_t paper) {
    PrintParams p;
    std::memset(&p, 0, sizeof p);
    p.mediaCode = media;
    p.qualityCode = quality;
    p.modeSliceCode = slice;
    p.borderless = borderless;
    p.paperSizeCode = paper;
    return p;
}

// Lines [from, to) of a diagonal page with `code` on every multi-level
// plane the mode takes and 1 on its 1-bit planes. Lines up to 6399 fit.
void AddDiagonal(PreparedPage& page, const ModeFacts& mode, int from, int to, int code) {
    constexpr int kWidth = 416;
    page.width = kWidth;
    for (int n = from; n < to; ++n) {
        for (int p = 0; p < kPlanes; ++p) {
            const int bits = mode.inputBits[p];
            if (bits == 0) continue;
            const int value = bits == 1 ? 1 : code;
            std::vector<uint8_t> bytes(static_cast<std::size_t>((kWidth * bits + 7) / 8), 0);
            for (int x : {n % 400, 400 + n / 400})
                bytes[static_cast<std::size_t>(x * bits / 8)] |= static_cast<uint8_t>(value << (8 - bits - (x * bits) % 8));
            page.SetLine(p, n, bytes.data(), bytes.size());
        }
    }
}

// Prints the pages and runs the stream through the virtual printer's check:
// the number of dot positions whose drops differ from their planes.
uint64_t Mismatches(const PrintParams& params, const std::vector<PreparedPage>& pages) {
    uint16_t status = 0;
    const std::vector<uint8_t> stream = PrintJob(params, FirstPageGeometry(params).mode, pages, status);
    EXPECT_EQ(status, 0);
    const VerifyOutcome outcome = VerifyStream(stream.data(), stream.size(), params, pages, 5);
    EXPECT_TRUE(outcome.streamOk);
    for (const StreamFault& f : outcome.report.commandFaults) ADD_FAILURE() << "page command at " << f.offset << ": " << f.message;
    for (const Mismatch& m : outcome.report.first) ADD_FAILURE() << DescribeMismatch(m, outcome.report.pages);
    return outcome.report.mismatches;
}

// Doubled feed units (print mode 10): the first feed takes the first inked
// line halved and doubled again, the head the line itself. A page whose
// first inked line is odd prints one ring line higher, every drop of it;
// an even one prints in place.
TEST(PageStart, DoubledFeedUnitsRoundTheFirstLineDownToEven) {
    const PrintParams params = Params(26, 0, 1, 0, 3);
    const ModeFacts mode = FirstPageGeometry(params).mode;
    for (int first : {6, 7}) {
        PreparedPage page;
        AddDiagonal(page, mode, first, first + 500, 2);
        const std::vector<PreparedPage> pages = {page};
        uint16_t status = 0;
        const std::vector<uint8_t> stream = PrintJob(params, mode, pages, status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(FirstFeedShift(mode, first), first % 2 == 0 ? 0 : -1);
        const VerifyOutcome outcome = VerifyStream(stream.data(), stream.size(), params, pages);
        EXPECT_EQ(outcome.report.mismatches, 0u) << "first line " << first;
        EXPECT_EQ(outcome.report.notes.size(), first % 2 == 0 ? 0u : 1u) << "first line " << first;
    }
}

// A borderless page whose first inked line lies above line 64, in a mode
// without a top-edge phase (its top-edge limit is 0): the page starts as any
// other, every pass feeding the normal step, and prints in place: mode 6
// (normal feed 64, top feed 32) and mode 3 (192, none), whose bands would
// otherwise print before their lower lines are stored.
TEST(PageStart, BorderlessTopStartWithoutTopPhasePrintsInPlace) {
    struct Case {
        PrintParams params;
        int code;
    } const cases[] = {
        {Params(18, 10, 1, 1, 3), 3},  // mode 6, level 3: three of six phases
        {Params(1, 10, 0, 1, 3), 2},   // mode 3, level 2: both passes
    };
    for (const Case& c : cases) {
        const PrinterGeometry g = FirstPageGeometry(c.params);
        ASSERT_EQ(g.edgeFlags, 0);
        for (int first : {0, 40}) {
            PreparedPage page;
            AddDiagonal(page, g.mode, first, first + 400, c.code);  // one column per line
            EXPECT_EQ(Mismatches(c.params, {page}), 0u) << "mode " << g.printMode << ", first line " << first;
        }
    }
}

// Print mode 15, borderless, from line 0: the top-edge phase feeds 64 units
// a pass and moves the head 32 lines while 2 x head line + 384 < 448 + 128.
// With ink on lines 0..40 only, the head positions go 320, 384, 448
// (printed: it still covers lines 32..40), 512 and 576 (nothing under the
// nozzles): the passes at 512 and 576 follow heads still in the top zone,
// so they feed the top-edge 64 units, not the normal 192, as the head takes
// the top-edge step. The lines after the blank stretch print in place.
TEST(PageEdge, BlankPassesAtTheEndOfTheTopPhaseKeepThePageInPlace) {
    const PrintParams params = Params(0, 10, 1, 1, 3);
    const PrinterGeometry g = FirstPageGeometry(params);
    ASSERT_EQ(g.printMode, 15);
    PreparedPage page;
    AddDiagonal(page, g.mode, 0, 41, 2);
    AddDiagonal(page, g.mode, 600, 900, 2);
    EXPECT_EQ(Mismatches(params, {page}), 0u);
}

// The bottom phases of a 55 x 91 mm card (paper code 54), inked from line
// 1182 to its end (2150 lines; 2365 to 4300 in doubled feed units) but for
// one blank stretch: the final phase's narrowed passes print from the head's
// row 64 with every drop on its line, and passes with nothing under their
// nozzles start and move on the phases as printed ones would, so the lines
// after the stretch get all their passes: mode 5 with borders (bottom phase
// A and the final phase) without a stretch and with one across the start of
// the narrowed passes, mode 5 and 15 borderless, mode 16 with borders, mode
// 10 in doubled feed units.
TEST(PageEdge, BlankStretchesInTheBottomPhasesKeepEveryDotOnItsLine) {
    struct Case {
        PrintParams params;
        int mode;
        int end;
        int gapFrom, gapTo;  // gapFrom = gapTo: no stretch
    } const cases[] = {
        {Params(29, 15, 1, 0, 54), 5, 2150, 2150, 2150},
        {Params(29, 15, 1, 0, 54), 5, 2150, 1763, 1963},
        {Params(7, 10, 1, 1, 54), 5, 2150, 1849, 2049},
        {Params(0, 10, 1, 1, 54), 15, 2150, 1849, 2049},
        {Params(15, 10, 1, 0, 54), 16, 2150, 1849, 2049},
        {Params(26, 0, 1, 0, 54), 10, 4300, 3698, 4098},
    };
    for (const Case& c : cases) {
        const PrinterGeometry g = FirstPageGeometry(c.params);
        ASSERT_EQ(g.printMode, c.mode);
        ASSERT_NE(g.edgeFlags & 4, 0);
        PreparedPage page;
        AddDiagonal(page, g.mode, c.end * 55 / 100, c.gapFrom, 2);
        AddDiagonal(page, g.mode, c.gapTo, c.end, 2);
        EXPECT_EQ(Mismatches(c.params, {page}), 0u) << "mode " << c.mode << ", blank " << c.gapFrom << ".." << c.gapTo;
    }
}

}  // namespace

#endif  // RASTEROUT_PRINTER
