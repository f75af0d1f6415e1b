// What the module's page-start and page-edge steps do to the printed page,
// seen through the virtual printer, each expected exactly as the steps make
// it. The pages are diagonals: caller line n inks columns n mod 400 and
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

bool Inked(int32_t n, int32_t column) { return column == n % 400 || column == 400 + n / 400; }

// Lines [from, to) of a diagonal page with `code` on every multi-level
// plane the mode takes and 1 on its 1-bit planes.
void AddDiagonal(PreparedPage& page, const ModeFacts& mode, int from, int to, int code) {
    page.width = 408;
    for (int n = from; n < to; ++n) {
        for (int p = 0; p < kPlanes; ++p) {
            const int bits = mode.inputBits[p];
            if (bits == 0) continue;
            const int value = bits == 1 ? 1 : code;
            std::vector<uint8_t> bytes(static_cast<std::size_t>((408 * bits + 7) / 8), 0);
            for (int x : {n % 400, 400 + n / 400})
                bytes[static_cast<std::size_t>(x * bits / 8)] |= static_cast<uint8_t>(value << (8 - bits - (x * bits) % 8));
            page.SetLine(p, n, bytes.data(), bytes.size());
        }
    }
}

CollectingSink Print(const PrintParams& params, const std::vector<PreparedPage>& pages) {
    uint16_t status = 0;
    const std::vector<uint8_t> stream = PrintJob(params, FirstPageGeometry(params).mode, pages, status);
    EXPECT_EQ(status, 0);
    CollectingSink sink;
    std::vector<StreamFault> faults;
    EXPECT_TRUE(RunVirtualPrinter(stream.data(), stream.size(), SourceOf(params)(), sink, faults));
    EXPECT_TRUE(faults.empty());
    return sink;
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

// A borderless page whose first inked line lies above line 64 takes the
// top-edge start of the page even in a mode without a top-edge phase (its
// top-edge limit is 0): the head is placed for the top-edge feed while
// every pass feeds the normal one, so the whole page prints (feed - top
// feed) / 2 lines lower: 16 lines in mode 6 (64 against 32), 96 in mode 3
// (192 against none). The passes also fall due that many lines early, so
// the lower lines of every band are not yet stored when it prints: no dot
// gets more drops than its level asks, and many get fewer. In mode 3 the
// bands even reach past plane 3's ring of 192 lines, and read lines stored
// 192 ring lines before: some black dots land 96 + 192 lines lower.
TEST(PageStart, BorderlessTopStartWithoutTopPhaseMovesThePageDown) {
    struct Case {
        PrintParams params;
        int code;
        int lower;
        int blackAliased;  // lines lower still where plane 3's ring wraps, or 0
    } const cases[] = {
        {Params(18, 10, 1, 1, 3), 3, 16, 0},    // mode 6, level 3: three of six phases
        {Params(1, 10, 0, 1, 3), 2, 96, 288},   // mode 3, level 2: both passes; plane 3 once
    };
    for (const Case& c : cases) {
        const PrinterGeometry g = FirstPageGeometry(c.params);
        ASSERT_EQ(g.edgeFlags, 0);
        PreparedPage page;
        AddDiagonal(page, g.mode, 0, 400, c.code);  // one column per line
        CollectingSink sink = Print(c.params, {page});
        ASSERT_EQ(sink.pages.size(), 1u);
        const DropModel model(g.mode);
        uint64_t fired = 0, asked = 0;
        for (const auto& kv : sink.pages[0].lines) {
            for (int p = 0; p < kPlanes; ++p) {
                const std::vector<uint8_t>& counts = kv.second.planes[p].counts;
                for (std::size_t x = 0; x < counts.size(); ++x) {
                    if (counts[x] == 0) continue;
                    int32_t n = kv.first - c.lower;
                    if (p == 3 && c.blackAliased != 0 && !(n >= 0 && Inked(n, static_cast<int32_t>(x))))
                        n = kv.first - c.blackAliased;
                    ASSERT_TRUE(n >= 0 && n < 400 && Inked(n, static_cast<int32_t>(x)))
                        << "mode " << g.printMode << " plane " << p << ": a drop at line " << kv.first << ", column "
                        << x << " is not " << c.lower << " lines below an inked dot";
                    EXPECT_LE(counts[x], model.Drops(p, p == 3 ? 1 : c.code));
                    fired += counts[x];
                }
            }
        }
        for (int p = 0; p < kPlanes; ++p) asked += 2u * 400u * static_cast<uint64_t>(model.Drops(p, p == 3 ? 1 : c.code));
        EXPECT_LT(fired, asked) << "mode " << g.printMode;
        EXPECT_GT(fired, 0u);
    }
}

// Print mode 15, borderless, from line 0: the top-edge phase feeds 64 units
// a pass and moves the head 32 lines. Its last passes are decided on two
// different limits: a printed pass feeds and moves by the top-edge step
// while 2 x head line + 384 < topEdgeLimit + 128 (448 + 128), but a pass
// with nothing under its nozzles feeds the normal step (192) as soon as
// that position reaches topEdgeLimit, while the head still takes the
// top-edge step. With ink on lines 0..40 only, the head positions go 320,
// 384, 448 (printed: it still covers lines 32..40), 512 and 576 (nothing
// under the nozzles): two passes that feed 128 units too many. Everything
// printed after the blank stretch lands 128 lines lower, with all its drops.
TEST(PageEdge, BlankPassesAtTheEndOfTheTopPhaseFeedTooFar) {
    const PrintParams params = Params(0, 10, 1, 1, 3);
    const PrinterGeometry g = FirstPageGeometry(params);
    ASSERT_EQ(g.printMode, 15);
    PreparedPage page;
    AddDiagonal(page, g.mode, 0, 41, 2);
    AddDiagonal(page, g.mode, 600, 900, 2);
    uint16_t status = 0;
    const std::vector<PreparedPage> pages = {page};
    const std::vector<uint8_t> stream = PrintJob(params, g.mode, pages, status);
    ASSERT_EQ(status, 0);

    // The differences begin at line 600, and every one of them is a drop
    // 128 lines below its dot: none is missing or extra.
    const VerifyOutcome outcome = VerifyStream(stream.data(), stream.size(), params, pages);
    const VerifyReport& r = outcome.report;
    ASSERT_GT(r.mismatches, 0u);
    EXPECT_EQ(r.first.front().line, 600);
    for (int p = 0; p < kPlanes; ++p) {
        const PlaneTotals& t = r.totals[p];
        EXPECT_EQ(t.missing + t.extra, 0u) << PlaneName(p);
        for (const auto& offset : t.offsets) EXPECT_EQ(offset.first, 128) << PlaneName(p);
    }
}

}  // namespace

#endif  // RASTEROUT_PRINTER
