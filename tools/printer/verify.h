// Checks the drops the virtual printer reconstructed against the planes
// the driver handed to the module, and names every difference.
//
// The rule, per dot: a 1-bit dot is fired exactly once and nothing else is
// fired; a dot of code L in a multi-level plane gets the drops of its
// level's firing set over the feed cycle (printer/tables.h). Planes are
// taken the way the mode sends them: in quality class 0 plane 3 is split
// into even pixels on the first and odd pixels on the second page line of
// each caller line, while the other planes fill both lines; in quality
// class 1 on media family 0 every pixel is doubled across and every line
// down (plane 3 as a diagonal pair); modes 4, 8 and 16 print the levels of
// planes 0..2 with both dot sets (planes 4..6 the second).
//
// What differs is told per plane and cause. A pass whose drops land on
// dots that asked for fewer fired them on other lines of their columns
// when some shift d (the smallest, within 1024 lines) puts every such drop
// of the pass on a dot d lines up that asks for ink: d is the offset
// reported (positive: below their dots). Drops no shift accounts for are
// extra; the dots short of drops beyond those displaced are missing; and
// drops left of page column 0 are counted apart. (The shift is the pass's,
// not the dot's: in a solid area only the edges of a displaced band differ,
// and the band's edge tells its shift.) Nothing is excused: the only
// placements the check takes as given are the page origins the job itself
// sets (printer/geometry.h), and it names each of them.
#ifndef RASTEROUT_TOOLS_PRINTER_VERIFY_H
#define RASTEROUT_TOOLS_PRINTER_VERIFY_H

#include <cstdint>
#include <functional>
#include <map>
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

// Drops per dot for a print mode, from the printer's firing sets.
class DropModel {
public:
    explicit DropModel(const ModeFacts& mode);

    // Drops a dot of `code` on output plane `plane` gets over a feed cycle
    // (0 for a plane the mode does not print).
    int Drops(int plane, int code) const { return drops_[plane][code & 15]; }
    // The caller plane whose pixels output plane `plane` prints, or -1.
    int SourcePlane(int plane) const { return source_[plane]; }

private:
    int drops_[kPlanes][16] = {};
    int source_[kPlanes] = {};
};

// Drops expected on one page line of one output plane, by page column.
std::vector<uint8_t> ExpectedLine(const ModeFacts& mode, const DropModel& model, const PreparedPage& page,
                                  int plane, int32_t line);

// The first caller line of the page with an inked pixel in a plane the
// mode takes, or -1.
int32_t FirstInkedLine(const ModeFacts& mode, const PreparedPage& page);

// Page lines by which the whole page prints lower (positive) or higher
// (negative) than its lines because of where it starts: in doubled feed
// units (print mode 10) the page-start feed counts the first inked line in
// pairs while the head is placed on the line itself, so a page whose first
// inked line is odd prints one line (1/1200 inch) higher. Elsewhere 0.
int FirstFeedShift(const ModeFacts& mode, int32_t firstInkedLine);

// One dot position whose drops differ from what its plane asks for.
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

// Per plane: what was asked, what was fired, and where the difference went.
struct PlaneTotals {
    uint64_t expected = 0;
    uint64_t fired = 0;
    uint64_t onDots = 0;      // drops on dots that asked for them
    uint64_t displaced = 0;   // drops on another line of their dot's column
    uint64_t missing = 0;     // drops a dot asked for that landed nowhere near
    uint64_t extra = 0;       // drops where no dot asked for them
    uint64_t unplaced = 0;    // drops left of page column 0
    uint64_t offSheet = 0;    // drops that missed the sheet (all causes)
    std::map<int32_t, uint64_t> offsets;  // displaced drops by line offset (positive: below their dot)
};

struct VerifyReport {
    uint64_t mismatches = 0;                 // dot positions that differ
    std::vector<Mismatch> first;             // the first ones, in page, line, plane, column order
    PlaneTotals totals[kPlanes];
    std::vector<StreamFault> commandFaults;  // page commands the job does not ask for
    std::vector<PageSummary> pages;
    std::vector<PrinterGeometry> geometries;  // of every page
    // Placements the job sets that differ from the usual (page origins), and
    // how the stream's pages were ended; one line each, "page N: ..." (pages
    // counted from 1).
    std::vector<std::string> notes;
    bool ok() const { return mismatches == 0 && commandFaults.empty(); }
};

// A sink that compares every page line with the prepared page of the same
// index (a page beyond them is compared with a blank page). Keeps the
// first `limit` mismatches.
class VerifyingSink : public PageSink {
public:
    VerifyingSink(const std::vector<PreparedPage>& pages, std::size_t limit = 20);
    VerifyingSink(std::vector<const PreparedPage*> pages, std::size_t limit);
    void BeginPage(int page, const PrinterGeometry& geometry) override;
    void Line(const PageLine& line) override;
    void EndPage(const PageSummary& summary) override;
    const VerifyReport& report() const { return report_; }

private:
    // Drops on a dot that asked for fewer, by the pass that fired there last.
    struct Surplus {
        int32_t pass;
        int32_t line;
        int32_t column;
        int32_t drops;
    };
    void Compare(int32_t line, const PageLine* printed);
    void Attribute();
    int ExpectedAt(int plane, int32_t line, int32_t column) const;

    std::vector<const PreparedPage*> prepared_;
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
    std::vector<Surplus> surplus_[kPlanes];
    uint64_t deficit_[kPlanes] = {};
};

// The whole check of a job's stream: runs the stream through the virtual
// printer with the geometry of the job's parameter record (which must stay
// valid, setup blobs included, during the call), checks every page's
// commands, and compares every page with its prepared planes. In the
// alternate call order a page without ink ended by a form feed sends
// nothing; such pages are left out of the comparison (and noted).
struct VerifyOutcome {
    bool streamOk = false;
    std::vector<StreamFault> faults;  // of the stream itself (packets, passes, blocks)
    VerifyReport report;
    bool ok() const { return streamOk && faults.empty() && report.ok(); }
};
VerifyOutcome VerifyStream(const uint8_t* data, std::size_t size, const PrintParams& params,
                           const std::vector<PreparedPage>& pages, std::size_t limit = 20);

// A geometry source for a job of one parameter record: a copy of the record
// is kept, its setup blobs must stay valid while the source is used.
GeometrySource SourceFor(const PrintParams& params);

// One line of text per mismatch, e.g. "page 1, plane 3 (black), line 12,
// column 40: 2 drops, expected 1 (last fired by pass 5 at stream byte
// 0x1a2b, forward); covered by passes 4 5".
std::string DescribeMismatch(const Mismatch& mismatch, const std::vector<PageSummary>& pages);

// The per-plane lines of a report: drops asked and fired, and each cause of
// a difference with its figures ("black: 287916 drops expected, 287916
// fired; 76882 on other lines (76882 16 lines below their dots)").
std::vector<std::string> DescribeTotals(const VerifyReport& report);

// Name of a plane ("cyan", ..., "light yellow").
const char* PlaneName(int plane);

}  // namespace rasterout::printer

#endif  // RASTEROUT_TOOLS_PRINTER_VERIFY_H
