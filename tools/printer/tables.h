// The virtual printer's own knowledge of the printer and of the driver's
// job codes: the tables a printer (or someone holding its manual) has,
// written down by hand. Nothing here comes from the module; where the
// module and these tables disagree, the printed page shows it.
//
// Units: a line is 1/600 inch down the sheet (the nozzle pitch); a feed
// unit is 1/1200 inch; a dot column is one column of the page's
// resolution across (300, 600 or 1200 per inch).
#ifndef RASTEROUT_TOOLS_PRINTER_TABLES_H
#define RASTEROUT_TOOLS_PRINTER_TABLES_H

#include <cstdint>

namespace rasterout::printer::tables {

constexpr int kPlanes = 7;
constexpr int kNoMode = -1;

// ---- The driver's job codes ------------------------------------------------

// Media family (0..12) of a media code; codes the printer does not know
// print as plain paper (family 0).
int MediaClass(int16_t mediaCode);
// Column of a media code in the media-option and paper-feed tables (0..15).
int MediaColumn(int16_t mediaCode);
// Quality class (0..4) of a quality code: 0 is the 300-dpi draft class.
int QualityClass(int16_t qualityCode);
// Colour table slice (0..2) of a mode-slice code.
int ModeSlice(int16_t modeSliceCode);

// ---- Print modes -------------------------------------------------------------

// What one print mode prints with: passes per feed cycle, the bits per
// pixel the driver sends (planes 0..2, 3, 4..6) and keeps, and the plane
// entries whose pass data travels packed through a pass mask.
struct ModeRow {
    int passCount;
    int family;             // 3 and 6: modes without a black plane that drop the registration
    int inputBits[3];       // planes 0..2 / 3 / 4..6
    int storedBits[3];
    uint8_t maskedEntries;  // bit e: entry e (7: the odd lines of plane 3)
};
const ModeRow& Mode(int printMode);

// The print mode the printer is driven in for a quality class, media
// family and colour table slice; `colour` false picks the black-only
// table. kNoMode where the combination has no mode.
int SelectMode(bool colour, int slice, int qualityClass, int mediaClass);

// Drops one dot of `code` gets over a feed cycle on output plane `plane`,
// from the mode's firing sets (see tables.cpp). `twoBitTables7` selects
// the 2-bit firing sets of mode 7 that mode 6 uses on media family 2.
int DotDrops(int printMode, int plane, int code, bool twoBitTables7);

// ---- The head ------------------------------------------------------------------

// Rows (1/600 inch) by which colour row 0 sits above black row 0.
constexpr int kColourRowsAbove = 80;
// Nozzle rows of one nozzle block, as the `p` command counts them.
constexpr int kRowsPerBlock = 16;

// Dot columns the driver adds to a plane entry's dots so that its nozzle
// column fires them over the right place, by entry (7: black odd lines),
// print direction (0 forward), quality class and borders.
int NozzleColumnShift(int entry, int direction, int qualityClass, bool borderless);

// ---- The sheet -------------------------------------------------------------------

// A sheet the printer knows: its size in 1/600 inch. Unknown codes are
// taken as a 9 x 9 inch sheet (known = false).
struct Sheet {
    int width;
    int height;
    bool known;
};
Sheet SheetOf(int16_t paperSizeCode);

// Where the sheet lies. Paper positions are counted in feed units from the
// point of the paper that stands under black row 0 when a page starts; the
// carriage's columns in 1/1200 inch from its reference column, after each
// nozzle column's own offset is taken off. On a borderless page the
// sheet's top-left corner lies under page line 47, page column 47 (1/600
// inch): the rectangle against which the driver counts the ink that misses
// the sheet. So the top edge is at paper position 2 x 47 + 640 and the left
// edge 94/1200 inch right of the reference column, on every page.
constexpr int kSheetTopUnits = 734;
constexpr int kSheetLeftUnits = 94;

// Feed units (1/1200 inch) the paper travels, before the first line of a
// page reaches black row 0, beyond where it would on a borderless page: the
// top margin of a page with borders, and the second one of the sheets that
// need it.
int TopMarginUnits(int16_t paperSizeCode, bool borderless);
// The header of a pass on a sheet with borders of the letter sizes starts
// its columns 142/1200 inch further right; in dot columns of the pass.
int HeaderColumnShift(int16_t paperSizeCode, bool borderless, int headerDivisor);

// Paper position of page line 0 before the margins (see tables.cpp).
// Print mode 13 places its page 32 units (16 lines) lower.
int PageOriginUnits(int printMode);

// ---- Page commands --------------------------------------------------------------

// The `h` command's seven bytes for the job.
void PageModeBytes(int printMode, bool colour, bool borderless, int16_t mediaCode, int qualityClass, int mediaClass,
                   uint8_t (&bytes)[7]);
// Dots per inch across the page (`d`).
int Resolution(int printMode, int qualityClass);
// The paper-feed byte of the `f` command.
uint8_t PaperFeedByte(int16_t paperSizeCode, int16_t mediaCode);
// The page-edge phases (bit 0 top, bit 1 bottom A, bit 2 final bottom) for
// the job, and the final bottom phase's start in the printer's edge units,
// as the `x` command carries it. False when there is no final bottom phase.
int EdgeFlags(int printMode, int mediaClass, bool borderless, int16_t paperSizeCode);
bool FinalPhaseStart(int printMode, int mediaClass, bool borderless, int16_t paperSizeCode, uint32_t& value);
// The media option byte of every pass header.
int MediaOption(int qualityClass, int16_t mediaCode, bool borderless, bool colour);

}  // namespace rasterout::printer::tables

#endif  // RASTEROUT_TOOLS_PRINTER_TABLES_H
