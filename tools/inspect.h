// `rasterout inspect`: one line per packet of a command stream and a
// summary, as text or as JSON.
#ifndef RASTEROUT_TOOLS_INSPECT_H
#define RASTEROUT_TOOLS_INSPECT_H

#include <cstdio>
#include <string>

#include "exit_codes.h"

namespace rasterout::tool {

struct InspectRequest {
    std::string input;  // file name, or "-" for standard input
    bool json = false;
    bool summaryOnly = false;
};

// Writes the description to `out`. A stream that stops making sense is
// described up to the fault and fails with kExitUnreadable.
ExitCode RunInspect(const InspectRequest& request, std::FILE* out, std::string& error);

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_INSPECT_H
