// A web page of the printer's jobs with why each one ended as it did:
// PAPPL 1.3's jobs page shows an aborted job as "Aborted at TIME" only,
// without its job-state-reasons or job-state-message.
#ifndef RASTEROUT_PRINTERAPP_JOB_MESSAGES_H
#define RASTEROUT_PRINTERAPP_JOB_MESSAGES_H

#include <pappl/pappl.h>

namespace rasterout::app {

// Serves PRINTER-PATH/messages (the latest jobs, newest first, with their
// state, reasons and message) and links it from the printer's status page.
// PAPPL removes the page with the printer.
void AddJobMessagesPage(pappl_printer_t* printer);

}  // namespace rasterout::app

#endif  // RASTEROUT_PRINTERAPP_JOB_MESSAGES_H
