// The virtual printer: follows a command stream packet by packet the way
// the printer does and reconstructs the drops it fires.
//
// Feeds move the paper; `o` gives each pass's columns, direction and block
// count; `p` its plane entries, their first nozzle block and their lines;
// `i` (doubled feed units) the pass's half column; `L`/`K`/`M` the mask
// slots and masks of the masked entries; every `s` block the PackBits data
// of each entry. Masked data is expanded through its pass mask. Each drop
// lands where its nozzle row stood over the paper when the pass fired
// (printer/geometry.h); with the nozzle columns' offsets taken off, the
// result is per plane the number of drops fired at every dot position of
// the page, handed to a sink one page line at a time once no later pass can
// reach it. The page's other commands are kept for the checks of
// printer/page_check.h.
//
// Coordinates: a page line is 1/600 inch (1/1200 in doubled feed units; a
// caller line is one or two page lines), a page column a dot column of the
// page's resolution (in doubled feed units a pixel as handed in, two to a
// dot column). Page line 0 and page column 0 are where the job's first line
// and pixel belong; geometry.h says where that is on the sheet.
#ifndef RASTEROUT_TOOLS_PRINTER_VIRTUAL_PRINTER_H
#define RASTEROUT_TOOLS_PRINTER_VIRTUAL_PRINTER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "printer/geometry.h"

namespace rasterout::printer {

// What the printer keeps of any stream, whatever it holds. A drop beyond
// these reaches is not placed (it is counted in `unplaced` and the page
// gets a fault), so that a crafted stream costs memory and arithmetic
// bounded by these figures, not by its feeds and columns:
//  - page lines from -kLineReach to kLineReach (2^28 lines, some 200,000
//    inches from the first line: no sheet comes near it);
//  - page columns from 0 to kColumnReach;
//  - kWindowCells dot positions (all planes) held at once for the lines
//    that later passes can still reach: 5 bytes each with the pass
//    records (some 320 MB), 1 byte without them (`record` below).
//    The densest real page (photo quality, landscape A4, borderless)
//    holds some 22 million.
// A page lists at most kKeptPasses passes and kKeptCommands page commands,
// and a run at most kKeptFaults faults, then one saying how many more
// there were.
constexpr int64_t kLineReach = int64_t{1} << 28;
constexpr int64_t kColumnReach = int64_t{1} << 20;
constexpr std::size_t kWindowCells = std::size_t{1} << 26;
constexpr std::size_t kKeptPasses = std::size_t{1} << 20;
constexpr std::size_t kKeptCommands = std::size_t{1} << 20;
constexpr std::size_t kKeptFaults = 1000;

// One printed pass (or pass part) of a page, for reports.
struct PassInfo {
    int index = 0;              // within the page, from 0
    std::size_t offset = 0;     // stream offset of its `o` packet
    int64_t feed = 0;           // feed units sent on the page up to this pass
    bool reverse = false;
    int leftDot = 0;            // dot columns of the pass as the header gives them
    int rightDot = 0;
    int blocks = 0;
    uint8_t entries = 0;        // bit e: entry e is sent
    bool masked = false;        // the pass carries mask commands
    uint8_t halfColumn = 0;     // doubled feed units: 1 when the pass fires odd page columns
    uint8_t option = 0;         // byte 4 of the header
};

// A page command that is not part of a pass (a d h b r f x m n l v N ...).
struct PageCommand {
    std::size_t offset = 0;
    char letter = 0;
    std::vector<uint8_t> payload;
    int passesBefore = 0;       // printed passes of the page before it
};

// A fault of the stream: something the printer cannot follow, or data it
// cannot place.
struct StreamFault {
    std::size_t offset = 0;
    int page = 0;
    std::string message;
};

// The drops of one page line, per plane. Column x of a plane is counts[x];
// a plane without drops on the line has no counts. `lastPass` gives, per
// column, the index of the last pass that fired there (-1: none), and
// `passes` the passes whose rows of that plane covered the line.
struct PlaneLine {
    std::vector<uint8_t> counts;
    std::vector<int32_t> lastPass;
    std::vector<int32_t> passes;
};
struct PageLine {
    int32_t line = 0;
    PlaneLine planes[kPlanes];
};

// What the printer reports about one page when it ends.
struct PageSummary {
    int page = 0;
    std::size_t offset = 0;      // of its `H`
    std::vector<PassInfo> passes;   // the first kKeptPasses
    std::size_t passCount = 0;      // every pass of the page
    std::vector<PageCommand> commands;  // the first kKeptCommands
    int64_t totalFeed = 0;
    uint64_t drops[kPlanes] = {};
    uint64_t unplaced[kPlanes] = {};  // drops not placed: left of page column 0, or beyond the reaches above
    uint64_t offSheet[kPlanes] = {};  // drops that miss the sheet
    bool any = false;            // extent of the drops placed, in page lines and columns
    int32_t firstLine = 0;
    int32_t lastLine = 0;
    int32_t firstColumn = 0;
    int32_t lastColumn = 0;
    bool ended = false;          // its `N` was seen (else the next `H` or the stream's end ended it)
};

class PageSink {
public:
    virtual ~PageSink() = default;
    // Called before the first line of a page.
    virtual void BeginPage(int page, const PrinterGeometry& geometry) = 0;
    // Lines with drops, in ascending order; lines between them have none.
    virtual void Line(const PageLine& line) = 0;
    virtual void EndPage(const PageSummary& summary) = 0;
};

// Gives each page's geometry when its `H` arrives (page from 0, and whether
// the page received an inked line: it is not the short sequence of a page
// without ink).
using GeometrySource = std::function<bool(int page, bool printed, PrinterGeometry& geometry)>;

// Runs the stream through the printer. Returns false when the stream could
// not be split into packets or a page's geometry was refused; stream faults
// the printer can step over are collected in `faults` (with the first
// packet fault too): packets with a wrong class or identifier, pass
// commands out of place, blocks that do not match their header, masks that
// do not match the mode's masked entries, drops beyond the reaches above.
// Without `record` the lines carry only their counts (no `lastPass`, no
// `passes`): what a picture of the page needs, at a fraction of the memory
// and time.
bool RunVirtualPrinter(const uint8_t* data, std::size_t size, const GeometrySource& geometry, PageSink& sink,
                       std::vector<StreamFault>& faults, bool record = true);

// A sink that keeps every page in memory (for tests and small pages).
struct PrintedPage {
    PrinterGeometry geometry;
    PageSummary summary;
    std::map<int32_t, PageLine> lines;

    // Drops of `plane` at (line, column); 0 where nothing was fired.
    int At(int plane, int32_t line, int32_t column) const;
};
class CollectingSink : public PageSink {
public:
    void BeginPage(int page, const PrinterGeometry& geometry) override;
    void Line(const PageLine& line) override;
    void EndPage(const PageSummary& summary) override;
    std::vector<PrintedPage> pages;
};

}  // namespace rasterout::printer

#endif  // RASTEROUT_TOOLS_PRINTER_VIRTUAL_PRINTER_H
