// Stopping the server on SIGTERM or SIGINT within a second or two, also in
// the middle of a job. PAPPL 1.3.1 waits up to a minute for every active job
// to end first (queued ones included) before it shuts down; the application
// cancels them instead: the job in progress ends its page as a cancelled job
// does, the queued ones end cancelled, each with a message that says why.
#ifndef RASTEROUT_PRINTERAPP_SERVER_STOP_H
#define RASTEROUT_PRINTERAPP_SERVER_STOP_H

#include <pappl/pappl.h>

namespace rasterout::app {

// Arranges the above for a system about to run: the handlers go in once
// the main loop has installed PAPPL's own, which they call in turn.
void StopJobsOnSignal(pappl_system_t* system);

}  // namespace rasterout::app

#endif  // RASTEROUT_PRINTERAPP_SERVER_STOP_H
