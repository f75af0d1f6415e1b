// Checks the drops the virtual printer reconstructed against the planes
// the driver handed to the module.
//
// The rule, per stored dot: a 1-bit dot is fired exactly once and nothing
// else is fired; a dot of code L in a multi-level plane gets, over the feed
// cycle, the drops of its level's phase set in the level tables (every
// phase set of one level row names the same number of phases, so the key
// the dot drew does not matter; the tables are checked for that). Planes
// are taken the way the mode stores them: in quality class 0 plane 3 is
// split into even pixels on the first and odd pixels on the second ring
// line of each caller line, while the other planes fill both lines; in
// quality class 1 on media class 0 every pixel is doubled across and every
// line down (plane 3 as a diagonal pair); print mode 16 expands each level
// into a primary pattern on plane p and a secondary one on plane p + 4
// (masked planes), or prints the level on both through their level tables;
// modes 4 and 8 print planes 0..2 again as planes 4..6 in their odd passes.
#ifndef RASTEROUT_TOOLS_PRINTER_VERIFY_H
#define RASTEROUT_TOOLS_PRINTER_VERIFY_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "printer/geometry.h"
#include "printer/virtual_printer.h"

namespace rasterout::printer {

// The planes of one page as handed to the module: per plane and caller line
// the packed pixels from pixel 0 (most significant bits first), or nothing
// for a line the driver left blank or did not send.
struct PreparedPage {
    int width = 0;  // pixels of every line
    std::vector<std::vector<uint8_t>> lines[kPlanes];

    int height() const;
    // Sets caller line n of plane p (grows the page as needed).
    void SetLine(int plane, int n, const uint8_t* bytes, std::size_t size);
};

// Drops per stored dot for a print mode, from its level tables.
class DropModel {
public:
    explicit DropModel(const ModeFacts& mode);

    // Drops a stored dot of `code` on output plane `plane` gets over a feed
    // cycle (0 for a plane the mode does not print).
    int Drops(int plane, int code) const { return drops_[plane][code & 15]; }
    // The caller plane whose pixels output plane `plane` prints, or -1.
    int SourcePlane(int plane) const { return source_[plane]; }
    // Level rows whose phase sets differ in size between key classes (or
    // name phases the mode never runs): one line each.
    const std::vector<std::string>& tableFaults() const { return tableFaults_; }

private:
    int drops_[kPlanes][16] = {};
    int source_[kPlanes] = {};
    std::vector<std::string> tableFaults_;
};

// Drops expected on one page line of one output plane, by page column.
std::vector<uint8_t> ExpectedLine(const ModeFacts& mode, const DropModel& model, const PreparedPage& page,
                                  int plane, int32_t line);

// The first caller line of the page with an inked pixel in a plane the
// mode takes, or -1.
int32_t FirstInkedLine(const ModeFacts& mode, const PreparedPage& page);

// Page lines by which the whole page prints lower (positive) or higher
// (negative) than its lines, for a page whose first inked caller line is
// `firstInkedLine`. In doubled feed units (print mode 10) the page-start
// feed takes the line halved and doubled again while the head is placed on
// the line itself: a page whose first inked line is odd prints one line
// (1/1200 inch) higher. Everywhere else 0.
int FirstFeedShift(const ModeFacts& mode, int32_t firstInkedLine);

// One place where the drops differ from what the planes ask for.
struct Mismatch {
    int page = 0;
    int plane = 0;
    int32_t line = 0;
    int32_t column = 0;
    int expected = 0;
    int actual = 0;
    int32_t lastPass = -1;         // the last pass that fired there, or -1
    std::vector<int32_t> passes;   // the passes whose rows of the plane covered the line
};

struct PlaneTotals {
    uint64_t expected = 0;
    uint64_t actual = 0;
};

struct VerifyReport {
    uint64_t mismatches = 0;
    std::vector<Mismatch> first;             // the first ones, in page, line, plane, column order
    PlaneTotals totals[kPlanes];
    std::vector<std::string> tableFaults;    // from the drop models of the pages
    std::vector<PageSummary> pages;
    std::vector<PrinterGeometry> geometries;  // of every page
    // Differences the module's page steps make by design, that the check
    // expected (one line each).
    std::vector<std::string> properties;
    bool ok() const { return mismatches == 0 && tableFaults.empty(); }
};

// A sink that compares every page line with the prepared page of the same
// index (a page beyond them is compared with a blank page). Keeps the
// first `limit` mismatches.
class VerifyingSink : public PageSink {
public:
    VerifyingSink(const std::vector<PreparedPage>& pages, std::size_t limit = 20);
    void BeginPage(int page, const PrinterGeometry& geometry) override;
    void Line(const PageLine& line) override;
    void EndPage(const PageSummary& summary) override;
    const VerifyReport& report() const { return report_; }

private:
    void Compare(int32_t line, const PageLine* printed);

    const std::vector<PreparedPage>& prepared_;
    std::size_t limit_;
    VerifyReport report_;
    int page_ = -1;
    ModeFacts mode_;
    DropModel model_{ModeFacts{}};
    const PreparedPage* current_ = nullptr;
    PreparedPage blank_;
    int32_t next_ = 0;
    int32_t end_ = 0;
    int32_t shift_ = 0;
};

// The whole check of a job's stream: runs the stream through the virtual
// printer and compares every page with its prepared planes. Where the
// drops differ by the displacement the final bottom phase makes (see
// below), the check names it and expects it: the report then holds what
// differs beyond it. `makeSource` gives a fresh geometry source for each
// run of the printer.
//
// The final bottom phase: the pass that starts the narrowed passes moves
// the module's head 64 lines on (128 in doubled feed units) without a
// feed, and that pass and every later one still send their lines from
// nozzle block 0. From that pass on, every drop lands 64 lines (128 ring
// lines) above its line; no drop is lost or added.
struct VerifyOutcome {
    bool streamOk = false;
    std::vector<StreamFault> faults;
    VerifyReport report;
};
VerifyOutcome VerifyStream(const uint8_t* data, std::size_t size, const std::function<GeometrySource()>& makeSource,
                           const std::vector<PreparedPage>& pages, std::size_t limit = 20);

// One line of text per mismatch, e.g. "page 0 plane 3 line 12 column 40:
// 2 drops, expected 1 (last fired by pass 5 at stream byte 0x1a2b;
// covered by passes 4 5)".
std::string DescribeMismatch(const Mismatch& mismatch, const std::vector<PageSummary>& pages);

}  // namespace rasterout::printer

#endif  // RASTEROUT_TOOLS_PRINTER_VERIFY_H
