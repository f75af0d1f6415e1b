// What every printer gets once PAPPL has made it: at start-up, from the
// `add` sub-command (Create-Printer), from the web interface, or from the
// saved state.
#ifndef RASTEROUT_PRINTERAPP_PRINTER_SETUP_H
#define RASTEROUT_PRINTERAPP_PRINTER_SETUP_H

#include <pappl/pappl.h>

namespace rasterout::app {

// PAPPL's printer creation callback: the ink supplies, the supplies page,
// the job messages page, and, for a printer added while the server runs, its DNS-SD
// advertisement (PAPPL 1.3 advertises the printers of a running server
// only when they come from the web interface; Create-Printer's wait for
// the next start).
void SetUpPrinter(pappl_printer_t* printer, void* data);

}  // namespace rasterout::app

#endif  // RASTEROUT_PRINTERAPP_PRINTER_SETUP_H
