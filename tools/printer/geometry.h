// What the virtual printer knows beyond the stream: the job's codes (the
// parameter record the driver was given), and from them, with the
// printer's own tables (printer/tables.h), the page's print mode, where
// each pass's rows and columns land, which page commands the page must
// carry, and where the sheet lies.
//
// The stream carries the feeds, the pass columns and direction, the plane
// entries with their first nozzle block (`p`) and, in doubled feed units,
// each pass's half column (`i`). It does not carry where page line 0 lies
// on the paper, the nozzle columns' offsets on the carriage, or the black
// row's registration: those come from the job.
#ifndef RASTEROUT_TOOLS_PRINTER_GEOMETRY_H
#define RASTEROUT_TOOLS_PRINTER_GEOMETRY_H

#include <cstdint>
#include <string>
#include <vector>

#include "rasterout/output.h"

namespace rasterout::printer {

constexpr int kPlanes = 7;
constexpr int kEntries = 8;  // entries 0..6 are planes 0..6; entry 7 holds plane 3's odd nozzle lines

// The plane whose drops an entry fires.
inline int EntryPlane(int entry) { return entry == 7 ? 3 : entry; }

// Entry of a `p` identifier (0x10..0x13, 0x20..0x23), or -1.
int EntryOfIdentifier(uint8_t id);

// The print mode's values that decide how the driver sends and splits a
// page's planes (what a check needs to know what each dot should get).
struct ModeFacts {
    int printMode = 0;
    int qualityClass = 0;
    int mediaClass = 0;
    int modeSlice = 0;
    int colorPrinting = 0;
    int passCount = 0;
    int inputBits[kPlanes] = {};
    bool maskedPlane[kEntries] = {};
    bool splitPlaneMode = false;   // mode 16: levels of planes 0..2 on both dot sets
    bool doubleFeedUnits = false;  // mode 10: 1/1200-inch lines, two page columns per dot column
    bool twoBitTables7 = false;    // mode 6 on media family 2 at quality class 3: 2-bit planes
    int lineStep = 1;              // page lines per caller line
};

// The commands a page must carry for the job.
struct PageCommands {
    uint8_t resolution[4] = {};  // `d`
    uint8_t pageMode[7] = {};    // `h`
    uint8_t setupByte = 0;       // `b`
    uint8_t paperFeed = 0;       // `f`
    bool hasFinalPhase = false;  // `x`, with its value
    uint32_t finalPhaseStart = 0;
    bool qualityZero = false;    // a blank page carries `a` and `d` only in quality class 0
    bool borderless = false;     // a printed page ends with `v`
    bool bandDensity = false;    // a printed page may carry `l` before `N`
    int mediaOption = 0;         // byte 4 of every pass header
    bool feedAdjusted = false;   // media family 6 at quality class 2 (see lineBias)
};

struct PrinterGeometry {
    int printMode = 0;
    ModeFacts mode;
    PageCommands commands;
    int edgeFlags = 0;            // page-edge phases: bit 0 top, bit 1 bottom A, bit 2 final bottom
    bool alternateCallOrder = false;

    // Pass header: the driver sends leftDot - 16/D (forward) or
    // rightDot + 64/D - 1 (reverse) as the start column, plus headerShift
    // on the letter sheets with borders.
    int headerDivisor = 2;  // D: 4 in modes 0, 11 and 19, else 2
    int headerShift = 0;

    // Vertical: a drop of a row at position `pos` (black row b: b plus the
    // registration; colour row c: c - 80) fired after F feed units lands at
    // paper position u = F + 2 pos. Page line = floor((u - originUnits +
    // lineBias) / unitsPerLine).
    int unitsPerLine = 2;       // 1 in doubled feed units
    int32_t originUnits = 640;  // paper position of page line 0
    int lineBias = 0;           // 1 where the feed runs a unit short before forward passes
    int blackRowOffset = 0;     // rows the black row sits lower (the job's registration)

    // Horizontal: the dot columns the driver added to each entry's dots,
    // by print direction (0 forward, 1 reverse).
    int16_t columnShift[kEntries][2] = {};
    // Doubled feed units: every dot column holds two page columns; bit 2 of
    // the `i` command's third byte says the pass fires the odd ones.
    bool halfColumns = false;

    // Entries whose data a masked pass sends packed through its mask, and
    // the mask slot each uses.
    bool maskedEntry[kEntries] = {};
    uint8_t maskSlot[kEntries] = {};

    // The sheet: its size and where page line 0 and page column 0 lie on it,
    // all in 1/1200 inch; a page column or line is columnPitch or linePitch
    // of that. Drops outside [0, sheetWidth) x [0, sheetHeight) miss it.
    int sheetWidth = 0;
    int sheetHeight = 0;
    bool sheetKnown = false;
    int32_t sheetLeft = 0;   // where page column 0 begins
    int32_t sheetTop = 0;    // where page line 0 begins
    int columnPitch = 2;
    int linePitch = 2;
    int resolution = 600;    // dots per inch of the dot columns (`d`)

    // Where this page's placement differs from the usual one (one line each).
    std::vector<std::string> originNotes;

    int64_t SheetX(int64_t column) const { return sheetLeft + column * columnPitch; }
    int64_t SheetY(int64_t line) const { return sheetTop + line * linePitch; }
    bool OnSheet(int64_t line, int64_t column) const {
        const int64_t x = SheetX(column), y = SheetY(line);
        return x >= 0 && x < sheetWidth && y >= 0 && y < sheetHeight;
    }
};

// Follows the job from page to page (the registration the driver takes into
// the first black-only page, the setup byte of the `b` command) and gives
// each page's geometry from the parameter record.
class JobGeometry {
public:
    explicit JobGeometry(const PrintParams& params);

    // 0, or 0xFF80 for a parameter record without a print mode.
    uint16_t status() const { return status_; }

    // Geometry of the next page; `printed` says whether that page received
    // an inked line (a blank page leaves the job state as it was).
    // Returns false when the record has no print mode.
    bool NextPage(const PrintParams& params, bool printed, PrinterGeometry& geometry);

private:
    int mediaClass_ = 0;
    int qualityClass_ = 0;
    int modeSlice_ = 0;
    int16_t mediaCode_ = 0;
    int16_t paperSizeCode_ = 0;
    int16_t planeMaskOption_ = 0;
    bool borderless_ = false;
    bool alternate_ = false;
    int registration_ = 0;   // what the setup text says: the head's black-row offset
    int pending_ = 0;        // the part of it the driver still takes into a page
    uint8_t setupByte_ = 0;
    uint16_t status_ = 0;
};

// The registration (black rows, -99..99) the setup text of a record gives,
// or 0.
int RegistrationOf(const PrintParams& params);

}  // namespace rasterout::printer

#endif  // RASTEROUT_TOOLS_PRINTER_GEOMETRY_H
