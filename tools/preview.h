// `rasterout preview` and `rasterout print --verify`: the stream run
// through the virtual printer, as a picture of the page or as a check of
// the drops against the planes the tool handed to the module.
#ifndef RASTEROUT_TOOLS_PREVIEW_H
#define RASTEROUT_TOOLS_PREVIEW_H

#include <cstdint>
#include <string>
#include <vector>

#include "driver.h"
#include "options.h"
#include "printer/verify.h"

namespace rasterout::tool {

struct PreviewRequest {
    std::string input;          // stream file, or - for standard input
    std::string output;         // PNG file; later pages and planes get a suffix
    JobOptions options;         // what the stream does not say
    bool planes = false;        // one image per plane instead of the composite
    bool crop = false;          // only the inked part of the page, not the whole sheet
    int maxSide = 3000;         // longest side of an image; larger pages are scaled down
    bool verbose = false;
};

ExitCode RunPreview(const PreviewRequest& request, std::string& error);

// Takes from the stream's first page what it says about the job (media,
// quality, borderless, black-only, and the mode slice and plane-mask option
// that make the module send that page's `h`, `d` and mask commands) into
// `options`. `note` names what was taken. False when the stream has no page.
bool OptionsFromStream(const std::vector<uint8_t>& stream, JobOptions& options, std::string& note);

// Runs the stream of a job through the virtual printer and checks every
// page against `pages`. `report` gets the lines to show; true when every
// dot got exactly its drops and the stream and its page commands are what
// the job asks for.
bool VerifyJob(const JobOptions& options, const std::vector<uint8_t>& stream,
               const std::vector<printer::PreparedPage>& pages, std::string& report);

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_PREVIEW_H
