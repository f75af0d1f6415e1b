// `rasterout print`: drives the module through its C interface exactly as
// a printer driver does, one page per input, and writes the stream.
#ifndef RASTEROUT_TOOLS_DRIVER_H
#define RASTEROUT_TOOLS_DRIVER_H

#include <cstdint>
#include <string>
#include <vector>

#include "colour/source_colour.h"
#include "exit_codes.h"
#include "mode_info.h"
#include "options.h"

namespace rasterout::tool {

// How the image of a page is fitted to the printable area. By default it
// is scaled to fit inside the area, keeping its shape, and centred.
struct Scaling {
    int width = 0;         // caller pixels across (height follows); 0: not given
    bool none = false;     // the image's own pixels
    int percent = 0;       // the image's own pixels times percent / 100; 0: not given
    bool fill = false;     // cover the whole area, keeping the shape; what runs past it is cut off
};

// The part of the sheet a page prints on, in caller pixels of the mode: the
// whole sheet on a borderless page; on a page with borders the sheet less
// the margins the printer keeps at the left and the top (where the page's
// first pixel lands), and as much again at the right and the bottom. No
// wider than the lines the mode takes: where they are narrower than that,
// the area is as wide as a line and centred across the sheet (`cut`), so
// a page keeps equal margins left and right.
struct PrintableArea {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool cut = false;       // the mode's line is narrower than the sheet's area
    int uncutWidth = 0;     // the area's width before the cut
};
PrintableArea AreaOf(const JobOptions& options, const ModeInfo& info);

// Where an image goes on the page, in caller pixels: scaled to width x
// height with its top-left pixel at (left, top) (negative: cut off), and
// only the part inside the clip rectangle printed.
struct Placement {
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    int clipLeft = 0;
    int clipTop = 0;
    int clipRight = 0;   // exclusive
    int clipBottom = 0;  // exclusive
};

// Most pages `print` takes from one input file (a multi-page TIFF, a PDF)
// unless --max-pages says otherwise. Each page costs its whole decoding and
// printing time (a fraction of a second to seconds), so a file of tens of
// thousands of pages would keep a job going for hours; a thousand pages
// is more than any real document or scan set sent as one file.
constexpr int kDefaultMaxPages = 1000;

struct PrintRequest {
    JobOptions options;
    std::vector<std::string> inputs;  // one page each (a multi-page TIFF one per page)
    bool testPage = false;            // one page: the built-in test page
    std::string output;               // file name, or "-" for standard output
    Scaling scaling;
    bool progress = false;            // show a progress line on standard error
    bool verbose = false;             // one line per page on standard error
    bool verify = false;              // check the stream's drops against the planes handed in
    RenderingIntent intent = RenderingIntent::Perceptual;
    std::string printerProfile;       // --icc-profile: a measured printer profile instead of the ink model's tables
    int maxPages = kDefaultMaxPages;  // most pages of one input file; a file of more is refused before printing
};

// Runs the job; on failure `error` holds one line for standard error. An
// input of more pages than `maxPages` fails the job with kExitUnreadable
// before the output is opened.
ExitCode RunPrint(const PrintRequest& request, std::string& error);

// Page size in caller pixels for the mode: the sheet at the mode's
// resolution, no wider than a line of the mode holds.
void PagePixels(const JobOptions& options, const ModeInfo& info, int& width, int& height);

// How an image of w x h pixels is placed in the area: the default fits
// and centres it, --fill covers the area and centres it (cut to the area),
// --no-scale, --scale and --width put it at the area's top-left corner as
// it is (what runs past the sheet is the caller's wish; the preview shows
// it). Fails when a line of the placed image is wider than the mode takes.
bool PlaceImage(int w, int h, const PrintableArea& area, const ModeInfo& info, const Scaling& scaling,
                Placement& placement, std::string& error);

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_DRIVER_H
