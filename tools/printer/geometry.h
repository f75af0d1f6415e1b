// What the virtual printer must know beyond the stream: where each pass's
// rows and columns land on the page for the print mode in use, so that the
// plane offsets the module builds into the stream can be undone.
//
// The stream itself carries the feeds, the pass columns and direction, the
// plane entries with their first nozzle block (the `p` command) and, in
// doubled feed units, the half-column of each pass (the `i` command). What
// it does not carry is the print mode's vertical origin, the planes' lead
// lines and their nozzle column offsets: those come from the job's
// parameter record, resolved the way the module resolves it.
#ifndef RASTEROUT_TOOLS_PRINTER_GEOMETRY_H
#define RASTEROUT_TOOLS_PRINTER_GEOMETRY_H

#include <cstdint>
#include <memory>

#include "rasterout/output.h"

namespace rasterout::printer {

constexpr int kPlanes = 7;
constexpr int kEntries = 8;  // entries 0..6 are planes 0..6; entry 7 holds plane 3's odd nozzle lines

// The plane whose drops an entry fires.
inline int EntryPlane(int entry) { return entry == 7 ? 3 : entry; }

// Entry of a `p` identifier (0x10..0x13, 0x20..0x23), or -1.
int EntryOfIdentifier(uint8_t id);

// Rows of the head below the black nozzle row's first nozzle where the
// colour rows' first nozzle sits. A 192-line pass prints plane 3 from
// nozzle block 7 (112 rows in) and the colour planes from their block 0, on
// the same ring lines: so colour row 0 faces black row 112.
constexpr int kColourRowOffset = 112;

// The print mode's values that decide how the module stores and splits a
// caller's planes (what a verifier needs to know what each dot should get).
struct ModeFacts {
    int printMode = 0;
    int qualityClass = 0;
    int mediaClass = 0;
    int modeSlice = 0;
    int colorPrinting = 0;
    int passCount = 0;
    int inputBits[kPlanes] = {};
    int storedBits[kPlanes] = {};
    bool maskedPlane[kEntries] = {};
    bool splitPlaneMode = false;
    bool doubleFeedUnits = false;
};

struct PrinterGeometry {
    int printMode = 0;
    ModeFacts mode;

    // Pass header: the module sends leftDot - 16/D (forward) or
    // rightDot + 64/D - 1 (reverse) as the start column, plus headerShift
    // on some sheets with borders.
    int headerDivisor = 2;  // D: 4 at 300 dots per inch, else 2
    int headerShift = 0;

    // Vertical: a drop of head row R (black row numbering) in a pass sent
    // after F feed units lands at y = F + 2 R feed units; its ring line is
    // floor((y - originUnits + lineBias) / unitsPerLine), and its page line
    // the ring line minus the plane's lead lines.
    int unitsPerLine = 2;       // 1 in doubled feed units
    int32_t originUnits = 0;
    int lineBias = 0;           // 1 where every feed before a forward pass runs one unit short
    int leadLines[kPlanes] = {};

    // Horizontal: the column offset the module added to each entry's dots,
    // by print direction (0 forward, 1 reverse), in dot columns.
    int16_t columnShift[kEntries][2] = {};
    // Doubled feed units: every dot column holds two page columns; bit 2 of
    // the `i` command's third byte says the pass fires the odd ones.
    bool halfColumns = false;

    // Entries whose data is packed through the pass mask when the pass
    // carries mask commands.
    bool maskedEntry[kEntries] = {};

    // Page-edge phases of the page (bit 2: the final bottom phase) and the
    // position where that phase narrows the passes, in the module's edge
    // units (2 x head line + 384, 768 in doubled feed units).
    int edgeFlags = 0;
    int32_t bottomEdgeLimitB = 0;

    // A displacement the caller knows the module's page steps make: the
    // drops of passes from `shiftFromPass` on are taken `shiftLines` ring
    // lines lower than they land. -1: none.
    int shiftFromPass = -1;
    int shiftLines = 0;

    // What the page's `d` and `h` commands carry for this parameter record:
    // the dots per inch across and the seven page-mode bytes.
    int resolution = 0;
    uint8_t pageMode[7] = {};
};

// Follows the job-level state the module keeps from page to page (the
// registration offset, which some pages clear) and gives each page's
// geometry from the parameter record.
class JobGeometry {
public:
    explicit JobGeometry(const PrintParams& params);
    ~JobGeometry();
    JobGeometry(const JobGeometry&) = delete;
    JobGeometry& operator=(const JobGeometry&) = delete;

    // 0, or the module's status for a parameter record without a print mode.
    uint16_t status() const { return status_; }

    // Geometry of the next page; `printed` says whether that page received
    // an inked line (a blank page leaves the job state as it was).
    // Returns false when the record has no print mode.
    bool NextPage(const PrintParams& params, bool printed, PrinterGeometry& geometry);

private:
    struct State;
    std::unique_ptr<State> state_;
    uint16_t status_ = 0;
};

}  // namespace rasterout::printer

#endif  // RASTEROUT_TOOLS_PRINTER_GEOMETRY_H
