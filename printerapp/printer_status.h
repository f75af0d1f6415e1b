// What the printer tells of itself between jobs: Identify-Printer and the
// status PAPPL asks for before it answers a client.
#ifndef RASTEROUT_PRINTERAPP_PRINTER_STATUS_H
#define RASTEROUT_PRINTERAPP_PRINTER_STATUS_H

#include <pappl/pappl.h>

namespace rasterout::app {

// Identify-Printer: the printer has no display, light or speaker the
// module can drive, so the request and its message go to the log (the web
// interface's log page shows it). PAPPL 1.3 offers no other place a client
// would see: printer-state-message follows the printer's state alone, and
// its list of printer-state-reasons names stops before
// identify-printer-requested (a printer with that reason set loses
// printer-state-reasons from its answers altogether).
void Identify(pappl_printer_t* printer, pappl_identify_actions_t actions, const char* message);

// PAPPL's status callback (called while no job prints, at most every two
// seconds): gives the printer its ink supplies if it has none.
bool UpdateStatus(pappl_printer_t* printer);

}  // namespace rasterout::app

#endif  // RASTEROUT_PRINTERAPP_PRINTER_STATUS_H
