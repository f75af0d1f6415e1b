// What the test mode (which keeps no state file) keeps of its jobs in the
// spool folder, so that a server killed in the middle of a job (SIGKILL, a
// crash, a power cut) reports nothing false and gives no job id twice once
// it is started again on the same folder:
//
//   SPOOL/jobs/next-job-id   the next job id, raised as each job is made
//   SPOOL/jobs/P-J           one per job not yet ended (printer P, job J):
//                            its name, then its user
//
// On the next start every job the folder still holds ended with the server:
// it is reported aborted (aborted-by-system) under its own id, with a
// message saying it did not print whole, and its spooled document is
// removed. A job is never reported completed unless it was.
#ifndef RASTEROUT_PRINTERAPP_JOB_JOURNAL_H
#define RASTEROUT_PRINTERAPP_JOB_JOURNAL_H

#include <pappl/pappl.h>

#include <string>

namespace rasterout::app {

// Keeps the journal in `spool` from now on (the system's event callback).
// Call before the system runs.
void StartJobJournal(pappl_system_t* system, const std::string& spool);

// For a printer just made: job ids go on past every id given before, and
// each job the journal still holds is reported aborted.
void RecoverJobs(pappl_printer_t* printer);

}  // namespace rasterout::app

#endif  // RASTEROUT_PRINTERAPP_JOB_JOURNAL_H
