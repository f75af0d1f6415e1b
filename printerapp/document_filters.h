// The spooled documents the printer application reads itself, beside the
// PDF filter:
//   - PNG, JPEG and WebP, through the tool's readers (bounded, and a cut
//     or corrupt file fails its job; PAPPL's own PNG filter loops on one
//     for ever), grey, RGB or CMYK, their rows handed to the job printer as
//     they are with their fit on the sheet and their embedded ICC profile
//     (DocumentFit, DocumentProfile), so that they are decoded before they
//     are resampled;
//   - PWG and Apple raster kept as files (a client's raster stream is
//     printed as it arrives, by PAPPL);
//   - a document of no named format (application/octet-stream, which PAPPL
//     could not type from its first bytes): printed as what its first bytes
//     say, or failed with document-format-error.
// They are registered for the driver's own format, which PAPPL looks up
// before image/pwg-raster, so that they stand in front of PAPPL's filters
// for the same documents; every format the printer lists is thereby read by
// one of ours.
#ifndef RASTEROUT_PRINTERAPP_DOCUMENT_FILTERS_H
#define RASTEROUT_PRINTERAPP_DOCUMENT_FILTERS_H

#include <pappl/pappl.h>

#include <cstdint>
#include <vector>

#include "job_printer.h"

namespace rasterout::app {

// The format the driver names as its own: no document is ever handed to it
// raw, since a filter of ours takes every format first.
constexpr const char* kDriverFormat = "application/octet-stream";

// Whether a filter of ours reads documents of `format`. PAPPL 1.3.1 takes
// jobs of formats the printer does not list (text/plain, PostScript): they
// fail at the printer.
bool ReadsFormat(const char* format);

// The embedded ICC profile of the PNG, JPEG or WebP image whose pages the calling
// thread is printing (the driver's callbacks run on the filter's thread);
// empty outside such a filter, and for an image without one or with one the
// colour decoder would ignore.
const std::vector<uint8_t>& DocumentProfile();

// How the image whose pages the calling thread is printing lies on the
// sheet; null outside such a filter (raster pages lie from the sheet's
// corner).
const ImageFit* DocumentFit();

// Whether the job's spooled document is refused before a byte of it is
// printed (RefusedDocument): if so the job has failed with the cause.
bool FailRefusedDocument(pappl_job_t* job);

// The pages of a raster stream through the driver's callbacks, each page's
// header read into options->header (the first one already, when
// `headerRead`), after the job's StartJob and before its EndJob. `pages`
// counts the pages printed whole. False when a callback failed the job;
// a cancel ends the pages early with true.
bool PrintRasterPages(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, cups_raster_t* raster,
                      bool headerRead, int& pages);

// Registers the filters above (and the PDF filter) on the system, before it runs.
void RegisterDocumentFilters(pappl_system_t* system);

}  // namespace rasterout::app

#endif  // RASTEROUT_PRINTERAPP_DOCUMENT_FILTERS_H
