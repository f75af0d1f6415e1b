// `rasterout inspect`: one line per packet of a command stream and a
// summary, as text or as JSON.
#ifndef RASTEROUT_TOOLS_INSPECT_H
#define RASTEROUT_TOOLS_INSPECT_H

#include <cstdio>
#include <string>

#include "exit_codes.h"
#include "read_limit.h"

namespace rasterout::tool {

struct InspectRequest {
    std::string input;  // file name, or "-" for standard input
    bool json = false;
    bool summaryOnly = false;
    uint64_t maxBytes = kDefaultStreamLimit;  // a larger stream is refused unread
};

// Writes the description to `out`. A stream that stops making sense is
// described up to the fault and fails with kExitUnreadable; so does one
// larger than maxBytes (nothing is described). Running out of memory fails
// with kExitNoMemory and a message naming the stream: no exception leaves
// it.
ExitCode RunInspect(const InspectRequest& request, std::FILE* out, std::string& error);

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_INSPECT_H
