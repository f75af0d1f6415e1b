// PDF documents: Ghostscript renders the pages as PWG raster at the job's
// resolution and page size, and each page goes through the driver's raster
// callbacks like any streamed raster page.
#ifndef RASTEROUT_PRINTERAPP_PDF_FILTER_H
#define RASTEROUT_PRINTERAPP_PDF_FILTER_H

#include <pappl/pappl.h>

namespace rasterout::app {

// The filter registered with papplSystemAddMIMEFilter for application/pdf.
bool PrintPdf(pappl_job_t* job, pappl_device_t* device, void* data);

}  // namespace rasterout::app

#endif  // RASTEROUT_PRINTERAPP_PDF_FILTER_H
