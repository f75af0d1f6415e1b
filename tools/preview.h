// `rasterout preview`: the stream run through the virtual printer, drawn
// as a picture of the page.
#ifndef RASTEROUT_TOOLS_PREVIEW_H
#define RASTEROUT_TOOLS_PREVIEW_H

#include <cstdint>
#include <string>
#include <vector>

#include "driver.h"
#include "exit_codes.h"
#include "options.h"
#include "read_limit.h"

namespace rasterout::tool {

struct PreviewRequest {
    std::string input;          // stream file, or - for standard input
    std::string output;         // PNG file; later pages and planes get a suffix
    JobOptions options;         // what the stream does not say
    bool planes = false;        // one image per plane instead of the composite
    bool crop = false;          // only the inked part of the page, not the whole sheet
    bool perceptual = false;    // the soft proof's Lab -> sRGB intent: perceptual, else relative colorimetric
    bool paperColour = false;   // the paper as its own colour; else media-relative (the paper white)
    // The files the stream was printed from, in the order `print` took
    // them, one page of the stream for each of their pages (every page of a
    // multi-page TIFF or a PDF), each placed as `print` placed it with
    // `gamutScaling` (default: fitted to the printable area and centred):
    // their colours (through their embedded profile, if any) outside the
    // print mode's gamut are hatched on the proof. CMYK images are not
    // checked. Pages that do not match the stream (another number of pages,
    // drops beyond where the image lies) fail with kExitUsage.
    std::vector<std::string> gamutWarning;
    Scaling gamutScaling;
    int maxSide = 3000;         // longest side of an image; larger pages are scaled down
    int maxPages = 100;         // pages drawn at most (each one or, with planes, up to seven files)
    uint64_t maxBytes = kDefaultStreamLimit;  // the stream is refused when it is larger
    bool verbose = false;
};

// The range --max-side takes: an image of 8192 x 8192 pixels costs some
// 1.1 GB while it is drawn (about 16 bytes a pixel, 50 with planes).
constexpr int kMinMaxSide = 16;
constexpr int kMaxMaxSide = 8192;

// Draws the first maxPages pages of the stream. Exit codes: kExitOk when
// every page was drawn from a stream without faults (pages past maxPages
// are only counted and named in a message); kExitUnreadable when the
// stream cannot be read, is larger than maxBytes, or has faults or is cut
// short (what could be drawn is written first); kExitUnsupported when the
// options make no print mode; kExitUsage when the output is the stream;
// kExitOutput when an image cannot be written; with gamutWarning,
// kExitUnreadable when one of its files cannot be read and kExitUsage when
// they do not match the stream (pages drawn before the mismatch are
// written); kExitNoMemory (with a
// message naming the stream, no exception leaves it) when memory runs out.
ExitCode RunPreview(const PreviewRequest& request, std::string& error);

// Takes from the stream's first page what it says about the job (media,
// quality, borderless, black-only, and the mode slice and plane-mask option
// that make the module send that page's `h`, `d` and mask commands) into
// `options`. `note` names what was taken. False when the stream has no page.
bool OptionsFromStream(const std::vector<uint8_t>& stream, JobOptions& options, std::string& note);

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_PREVIEW_H
