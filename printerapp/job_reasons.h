// job-state-reasons that PAPPL 1.3.1 drops from its answers.
//
// The framework names a job's reasons from a list that stops one bit short
// of job-hold-until-specified, so a job held by its job-hold-until (whose
// only reason is that one) is answered with no job-state-reasons at all,
// and a held job with other reasons is answered without this one. The
// application stands in front of the framework's exported function that
// copies a job's attributes into a response (as the job gate does for the
// job threads, job_gate.h) and adds the missing keyword after it.
//
// Nothing to call: the executable's definition replaces the library's by
// name (exported with --export-dynamic-symbol); a libpappl that does not
// export the function answers as it always did.
#ifndef RASTEROUT_PRINTERAPP_JOB_REASONS_H
#define RASTEROUT_PRINTERAPP_JOB_REASONS_H

#include <pappl/pappl.h>

namespace rasterout::app {

// Adds job-hold-until-specified to the job-state-reasons of the last job
// group of `response` when `reasons` carries it (adding the attribute when
// the framework left it out); does nothing otherwise. `response` holds at
// least the job's group, as the framework's copy leaves it.
void AddHoldReason(ipp_t* response, pappl_jreason_t reasons);

}  // namespace rasterout::app

#endif  // RASTEROUT_PRINTERAPP_JOB_REASONS_H
