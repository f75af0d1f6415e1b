// `rasterout print`: drives the module through its C interface exactly as
// a printer driver does, one page per input, and writes the stream.
#ifndef RASTEROUT_TOOLS_DRIVER_H
#define RASTEROUT_TOOLS_DRIVER_H

#include <cstdint>
#include <string>
#include <vector>

#include "mode_info.h"
#include "options.h"

namespace rasterout::tool {

// Exit codes of the tool.
enum ExitCode {
    kExitOk = 0,
    kExitUsage = 2,          // bad command line or option value
    kExitUnreadable = 3,     // an input cannot be read or decoded
    kExitUnsupported = 4,    // no print mode for the parameter combination
    kExitLibrary = 5,        // an entry point of the module failed
    kExitOutput = 6,         // the output cannot be written
    kExitVerify = 7,         // --verify: the drops of the stream differ from the planes
};

// Name of a module status ("StatusNoMemory", ...), or its hex value.
std::string StatusName(uint16_t status);

// One line naming what is supported for the media and quality of a job
// whose combination has no print mode.
std::string UnsupportedMessage(const JobOptions& options, const ModeInfo& info);

// How the image of a page is fitted to the page.
struct Scaling {
    int width = 0;         // caller pixels across; 0: fit the page
    bool none = false;     // use the image's own pixels
};

struct PrintRequest {
    JobOptions options;
    std::vector<std::string> inputs;  // one page each (a multi-page TIFF one per page)
    bool testPage = false;            // one page: the built-in test page
    std::string output;               // file name, or "-" for standard output
    Scaling scaling;
    bool progress = false;            // show a progress line on standard error
    bool verbose = false;             // one line per page on standard error
    bool verify = false;              // check the stream's drops against the planes handed in
};

// Runs the job; on failure `error` holds one line for standard error.
ExitCode RunPrint(const PrintRequest& request, std::string& error);

// Page size in caller pixels for the mode: the sheet at the mode's
// resolution, no wider than a line of the mode holds.
void PagePixels(const JobOptions& options, const ModeInfo& info, int& width, int& height);

// The size an image of w x h pixels is printed at.
bool FitImage(int w, int h, const JobOptions& options, const ModeInfo& info, const Scaling& scaling, int& width,
              int& height, std::string& error);

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_DRIVER_H
