// The printer application's drivers: one per ink set, with the raster
// callbacks PAPPL calls for every page it renders or streams (PNG, JPEG, WebP,
// PWG and Apple raster) and that the PDF filter calls for Ghostscript's
// pages.
#ifndef RASTEROUT_PRINTERAPP_PRINTER_DRIVER_H
#define RASTEROUT_PRINTERAPP_PRINTER_DRIVER_H

#include <pappl/pappl.h>

#include <string>

#include "media.h"

namespace rasterout::app {

// The driver list handed to papplMainloop and papplSystemSetPrinterDrivers.
extern pappl_pr_driver_t kDrivers[];
extern const int kDriverCount;
// The driver the test printer and `add` without a driver use.
extern const char* const kColourDriver;

InkSet InkOfPrinter(pappl_printer_t* printer);

bool DriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri, const char* deviceId,
                    pappl_pr_driver_data_t* data, ipp_t** attrs, void* context);

// The raster callbacks. A job that fails gets a message naming the cause
// in job-state-message and a job-state-reason; a cancelled job ends its
// page in progress with the page's closing commands.
bool StartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool StartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool WriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
               const unsigned char* line);
bool EndPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool EndJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

// The resolution the started job's print mode prints at (after StartJob):
// what a document is best rendered at. False before the job started.
bool JobResolution(pappl_job_t* job, int& xdpi, int& ydpi);

// The largest document a job may bring: the bytes of the spooled file (a
// larger one fails its job before anything is printed), or those a PWG or
// Apple raster stream must have held for the pages and rows it delivered
// (the job fails when they pass the limit). Spooled documents are held to
// 512 MiB unless a limit is set; raster streams only to a limit that is
// set, since they take no spool space and a page at 1200 dpi alone may
// hold hundreds of MB.
constexpr long long kDefaultMaxDocumentBytes = 512LL * 1024 * 1024;
void SetMaxDocumentBytes(long long bytes);

// Why the job's spooled document cannot be printed before a byte of it is,
// or empty: larger than the spool allows, a JPEG image cut short (libjpeg
// would print the missing part grey, with a warning nobody reads), or a
// document whose upload was cut (client_timeouts.h). `reason` gets the
// job-state-reason.
std::string RefusedDocument(pappl_job_t* job, pappl_jreason_t& reason);

// Why an image job cannot print on the sheet it asks for, or empty: a sheet
// or media the printer does not have (a media-col whose media-size is no
// size, for instance), or margins that leave the image no room. The
// framework's image filter fails such a job with no word to the client
// (PNG), or as an unreadable image (JPEG).
std::string UnprintableImage(pappl_job_t* job, const pappl_pr_options_t* options);

// Fails the job: the message (made valid UTF-8) goes to the log and to job-state-message, and
// the driver's callbacks take no more pages of it.
void FailJob(pappl_job_t* job, pappl_jreason_t reason, const std::string& message);

}  // namespace rasterout::app

#endif  // RASTEROUT_PRINTERAPP_PRINTER_DRIVER_H
