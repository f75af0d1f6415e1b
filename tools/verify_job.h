// `rasterout print --verify`: the stream of a job run through the virtual
// printer and checked against the planes the tool handed to the module.
#ifndef RASTEROUT_TOOLS_VERIFY_JOB_H
#define RASTEROUT_TOOLS_VERIFY_JOB_H

#include <cstdint>
#include <string>
#include <vector>

#include "options.h"
#include "printer/verify.h"

namespace rasterout::tool {

// Runs the stream of a job through the virtual printer and checks every
// page against `pages`. `report` gets the lines to show; true when every
// dot got exactly its drops and the stream and its page commands are what
// the job asks for.
bool VerifyJob(const JobOptions& options, const std::vector<uint8_t>& stream,
               const std::vector<printer::PreparedPage>& pages, std::string& report);

// The drops of a page that miss the sheet, as "1234 drops miss the
// 210x297mm sheet (cyan 100, black 1134)", or "" when none do. `known`:
// the paper code has a size of its own (else the 9 x 9 inch default).
std::string OffSheetNote(const printer::PageSummary& s, int16_t paperSizeCode, bool known);

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_VERIFY_JOB_H
