// What the server keeps of its jobs in the spool folder, so that a server
// killed in the middle of a job (SIGKILL, a crash, a power cut) loses no
// queued job, reports nothing false and gives no job id twice once it is
// started again on the same folder:
//
//   SPOOL/jobs/next-job-id   the next job id, raised as each job is made
//   SPOOL/jobs/P-J           one per job not yet ended (printer P, job J):
//                            its name, then its user
//   SPOOL/jobs/P-J.job       once its document is spooled: what it takes to
//                            make the job again (an IPP message: the
//                            document's file and format, the job's name and
//                            user, and its job template attributes)
//   SPOOL/jobs/P-J.printing  the job's printing began
//   SPOOL/jobs/P-J.ended     how it ended (state, reasons, pages, message),
//                            kept ten minutes: PAPPL saves a job's end only
//                            with a later change
//
// On the next start (once the system runs, after PAPPL has loaded its own
// state file in the ordinary mode):
//   - a job whose document was spooled and whose printing had not begun is
//     made again under its own id, with its own options, and prints, in
//     the order the jobs arrived;
//   - the job that was printing ends aborted (aborted-by-system), with a
//     message saying it did not print whole: it is not printed again, since
//     the pages that came out before the kill would come out twice;
//   - a job whose document had not all arrived ends aborted the same way
//     (its client was never told it was accepted, or sent it in a second
//     request that did not end);
//   - a job PAPPL's state file brought back in the processing state (the
//     ordinary mode) ends aborted the same way, instead of staying
//     processing for ever; one it brought back pending prints; one that
//     ended after the state file was saved ends the way it ended;
//   - job ids go on after the last one given, also when PAPPL's state file
//     was saved before the last jobs were made.
// A job is never reported completed unless it was; the spooled documents of
// ended jobs are removed.
#ifndef RASTEROUT_PRINTERAPP_JOB_JOURNAL_H
#define RASTEROUT_PRINTERAPP_JOB_JOURNAL_H

#include <pappl/pappl.h>

#include <string>

namespace rasterout::app {

// True when libpappl's document submission could be taken over (the
// journal notes each spooled document there); false with the reason
// otherwise (the server must not start then).
bool JobJournalReady(std::string& error);

// The spool folder of the ordinary mode when none is given: one that stays
// the same from one start to the next ($SNAP_COMMON/rasterout-printer-app.d
// beside PAPPL's state file when that is set, else
// TMPDIR/rasterout-printer-app-UID.d),
// where PAPPL would make a new one for each process and lose the queued
// jobs' documents and attributes on a restart. Empty when it cannot be
// made ours (PAPPL's default is used then).
std::string StableSpoolFolder();

// Keeps the journal in `spool` from now on (the system's event callback),
// and brings the jobs of a killed server back once the system runs. Call
// before the system runs, after its printers are made (test mode).
void StartJobJournal(pappl_system_t* system, const std::string& spool);

// PAPPL's submission of a job's spooled document (from Print-Job,
// Send-Document, the web interface and papplJobCreateWithFile), before it
// is handed on: what it takes to make the job again goes in the journal
// first, so that no job a client was told is accepted is missing from it.
// The one interposition of that submission (client_timeouts.cpp) calls it.
void JournalSubmittedDocument(pappl_job_t* job, const char* filename);

// For the job about to print on the calling thread: noted in the journal,
// so that a restart does not print it again.
void JournalJobPrinting(pappl_job_t* job);

}  // namespace rasterout::app

#endif  // RASTEROUT_PRINTERAPP_JOB_JOURNAL_H
