#include "pdf_filter.h"

#include <cstdio>
#include <string>
#include <vector>

#include "document_filters.h"
#include "image/ghostscript.h"
#include "media.h"
#include "printer_driver.h"

namespace rasterout::app {

namespace {

// Ghostscript renders at the print mode's own resolution (xdpi x ydpi):
// the pages then reach the module without resampling.
std::vector<std::string> GhostscriptArgs(const char* file, const pappl_pr_options_t& options, bool colour, int xdpi,
                                         int ydpi) {
    // Hundredths of a millimetre to points.
    const double width = options.media.size_width * 72.0 / 2540.0;
    const double length = options.media.size_length * 72.0 / 2540.0;
    char size[128];
    std::vector<std::string> args = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOINTERPOLATE",
                                     "-sDEVICE=pwgraster", "-sstdout=%stderr", "-sOutputFile=-"};
    std::snprintf(size, sizeof size, "-r%dx%d", xdpi, ydpi);
    args.push_back(size);
    std::snprintf(size, sizeof size, "-dDEVICEWIDTHPOINTS=%.2f", width);
    args.push_back(size);
    std::snprintf(size, sizeof size, "-dDEVICEHEIGHTPOINTS=%.2f", length);
    args.push_back(size);
    args.push_back("-dFIXEDMEDIA");
    args.push_back("-dPDFFitPage");
    // sRGB or sGray, 8 bits per colour: the types the driver advertises.
    args.push_back(colour ? "-dcupsColorSpace=19" : "-dcupsColorSpace=18");
    args.push_back("-dcupsBitsPerColor=8");
    if (options.first_page > 1) args.push_back("-dFirstPage=" + std::to_string(options.first_page));
    if (options.last_page > 0 && options.last_page < 0x7fffffff)
        args.push_back("-dLastPage=" + std::to_string(options.last_page));
    args.push_back("-f");
    args.push_back(file);
    return args;
}

}  // namespace

bool PrintPdf(pappl_job_t* job, pappl_device_t* device, void*) {
    if (FailRefusedDocument(job)) return false;
    const InkSet ink = InkOfPrinter(papplJobGetPrinter(job));
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, ink == InkSet::Colour);
    if (options == nullptr) {
        FailJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "cannot make the job's print options");
        return false;
    }
    const bool colour = ink == InkSet::Colour &&
                        (options->print_color_mode & (PAPPL_COLOR_MODE_MONOCHROME | PAPPL_COLOR_MODE_AUTO_MONOCHROME |
                                                      PAPPL_COLOR_MODE_BI_LEVEL)) == 0;
    const char* file = papplJobGetFilename(job);
    bool ok = StartJob(job, options, device);
    int pages = 0;
    const int copies = options->copies > 0 ? options->copies : 1;
    int xdpi = options->printer_resolution[0] > 0 ? options->printer_resolution[0] : 300;
    int ydpi = options->printer_resolution[1] > 0 ? options->printer_resolution[1] : xdpi;
    if (ok) JobResolution(job, xdpi, ydpi);
    for (int copy = 0; ok && copy < copies && !papplJobIsCanceled(job); ++copy) {
        // No time limit: a long document on a slow printer takes what it
        // takes, and a cancel (the job's, or the server's stop) ends the
        // run within a tenth of a second even while a page is rendered,
        // when no row reaches the driver's callbacks, which is where a
        // cancel is otherwise seen.
        tool::GhostscriptRun gs;
        std::string error;
        if (!gs.Start(GhostscriptArgs(file, *options, colour, xdpi, ydpi), papplGetTempDir(), 0, error,
                      [job] { return papplJobIsCanceled(job); })) {
            FailJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, error);
            ok = false;
            break;
        }
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Ghostscript renders the document at %dx%d dpi.", xdpi, ydpi);
        cups_raster_t* raster = cupsRasterOpen(gs.output(), CUPS_RASTER_READ);
        const int before = pages;
        if (raster != nullptr) ok = PrintRasterPages(job, options, device, raster, false, pages);
        if (raster != nullptr) cupsRasterClose(raster);
        if (papplJobIsCanceled(job)) {
            gs.Stop();
            break;
        }
        const bool exited = gs.Wait();
        if (ok && (!exited || pages == before)) {
            const std::string message = gs.Message();
            FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                    "Ghostscript could not read the document" + (message.empty() ? std::string() : ": " + message));
            ok = false;
        }
    }
    papplJobSetImpressions(job, pages);
    if (!EndJob(job, options, device)) ok = false;
    papplJobDeletePrintOptions(options);
    return ok || papplJobIsCanceled(job);
}

}  // namespace rasterout::app
